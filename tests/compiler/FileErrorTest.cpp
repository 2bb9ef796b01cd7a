// SPDX-License-Identifier: MIT
#include "FileError.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Each errno maps to one fixed text, with ENOENT split by path: a bare name gives "File not
// found", a path through a folder that the scratch folder lacks gives "Invalid filename".
TEST(FileError, MapsSystemErrorsToTheirTexts) {
    testsupport::ScratchDir dir;
    struct {
        int err;
        const char* path;
        const char* text;
    } cases[] = {
        {ENOENT, "Theme.Dat", "File not found"},
        {ENOENT, "missing/Theme.Dat", "Invalid filename"},
        {ENOENT, "/no-such-folder-here/x.thm", "Invalid filename"},
        {ENOTDIR, "x", "Invalid filename"},
        {ENAMETOOLONG, "x", "Invalid filename"},
        {ELOOP, "x", "Invalid filename"},
        {EMFILE, "x", "Too many open files"},
        {ENFILE, "x", "Too many open files"},
        {EACCES, "x", "File access denied"},
        {EPERM, "x", "File access denied"},
        {EROFS, "x", "File access denied"},
        {ETXTBSY, "x", "File access denied"},
        {EISDIR, "x", "File access denied"},
        {ENOSPC, "x", "Disk full"},
        {EDQUOT, "x", "Disk full"},
        {EFBIG, "x", "Disk full"},
        {EIO, "x", "I/O error 5"},
        {ENXIO, "x", "I/O error 6"},
    };
    // what() must return the same text as Text(), and Number() must keep the errno given.
    for (const auto& c : cases) {
        FileError error = ErrorFromErrno(c.err, c.path);
        EXPECT_EQ(error.Text(), c.text) << c.err << " " << c.path;
        EXPECT_STREQ(error.what(), c.text);
        EXPECT_EQ(error.Number(), c.err);
    }
    // Both short-error helpers work with no path; a short write is reported as a full disk.
    EXPECT_EQ(ShortReadError().Text(), "Read beyond end of file");
    EXPECT_EQ(ShortWriteError().Text(), "Disk full");
}

// The three-argument form keeps the operation and path, and ErrorDetails gives them back with the
// system's own message plus its number, here 13 for EACCES.
TEST(FileError, CarriesTheOperationThePathAndTheSystemsMessage) {
    FileError denied = ErrorFromErrno(EACCES, "open", "sounds/click.wav");
    EXPECT_EQ(denied.Text(), "File access denied");
    EXPECT_EQ(denied.Operation(), "open");
    EXPECT_EQ(denied.Path(), "sounds/click.wav");
    EXPECT_EQ(denied.Number(), EACCES);
    EXPECT_EQ(ErrorDetails(denied).operation, "open");
    EXPECT_EQ(ErrorDetails(denied).file, "sounds/click.wav");
    EXPECT_EQ(ErrorDetails(denied).systemMessage,
              std::string(std::strerror(EACCES)) + " (error 13)");

    // ENOSPC is 28 here, so the suffix reads " (error 28)".
    FileError full = ErrorFromErrno(ENOSPC, "write", "out.thm");
    EXPECT_EQ(full.Text(), "Disk full");
    EXPECT_EQ(ErrorDetails(full).systemMessage, std::string(std::strerror(ENOSPC)) + " (error 28)");

    // A short read or write has no system error behind it.
    FileError shortRead = ShortReadError("Images.Idx");
    EXPECT_EQ(shortRead.Operation(), "read");
    EXPECT_EQ(shortRead.Path(), "Images.Idx");
    // With no system error behind it, the number is 0 and the system message is empty.
    EXPECT_EQ(shortRead.Number(), 0);
    EXPECT_EQ(ErrorDetails(shortRead).systemMessage, "");
    EXPECT_EQ(ShortWriteError("Images.tmp").Operation(), "write");
}

// The text comes from the kind alone: each kind has its own, and names what the throw gave it.
TEST(FileError, EachKindHasATextOfItsOwnThatNamesItsSubject) {
    // One kind and its subject; named lists pieces the text must contain, quoted where the text
    // quotes them.
    struct Case {
        FileErrorKind kind;
        std::string path;
        ErrorSubject subject;
        std::vector<std::string> named; // what the text must hold
    };
    const Case cases[] = {
        {FileErrorKind::FileNotFound, "a.wav", {}, {"File not found"}},
        {FileErrorKind::InvalidFilename, "a.wav", {}, {"Invalid filename"}},
        {FileErrorKind::TooManyOpenFiles, "a.wav", {}, {"Too many open files"}},
        {FileErrorKind::AccessDenied, "a.wav", {}, {"File access denied"}},
        {FileErrorKind::ReadBeyondEnd, "a.wav", {}, {"Read beyond end of file"}},
        {FileErrorKind::DiskFull, "a.wav", {}, {"Disk full"}},
        {FileErrorKind::Other, "a.wav", {}, {"I/O error 5"}},
        {FileErrorKind::ThemeTooLarge, "", {.detail = "the huge part"}, {"2 GiB", "the huge part"}},
        {FileErrorKind::OwnFile,
         "out.thm",
         {.file = "Compile.Log", .folder = "w"},
         {"\"Compile.Log\"", "\"w\""}},
        {FileErrorKind::MediaIsOwnFile,
         "out.thm",
         {.file = "Images.tmp", .folder = "w", .line = "K=Images.tmp"},
         {"\"Images.tmp\"", "\"w\"", "\"K=Images.tmp\""}},
        {FileErrorKind::MediaIsOwnFile,
         "out.thm",
         {.line = "K=out.thm"},
         {"\"out.thm\"", "\"K=out.thm\""}},
        {FileErrorKind::WorkingFileTaken,
         "w/Images.Idx",
         {.file = "Images.Idx", .folder = "w", .detail = "is a socket"},
         {"\"Images.Idx\"", "\"w\"", "is a socket"}},
        {FileErrorKind::FolderBusy, "w", {.folder = "w"}, {"\"w\""}},
        {FileErrorKind::DefinitionChanged, "Theme.Dat", {}, {"\"Theme.Dat\""}},
        {FileErrorKind::MediaChanged, "a.wav", {}, {"\"a.wav\""}},
        {FileErrorKind::LineRefused, "", {}, {"Unable to insert a line"}},
        {FileErrorKind::OldBytesKept, "out.thm", {}, {"\"out.thm\"", "old bytes"}},
        {FileErrorKind::Interrupted, "out.thm", {}, {"signal"}},
    };
    // Collects every text, so two kinds, or two subjects of one kind, that give the same text fail
    // the insert.
    std::set<std::string> texts;
    for (const Case& c : cases) {
        // Every case passes EIO and "read", so Other reads "I/O error 5" and the other texts
        // depend only on kind and subject.
        const std::string text = FileError(c.kind, EIO, "read", c.path, c.subject).Text();
        for (const std::string& named : c.named)
            EXPECT_NE(text.find(named), std::string::npos) << text << " lacks " << named;
        EXPECT_TRUE(texts.insert(text).second) << "said twice: " << text;
        // Wherever it came from, a new theme left behind is named.
        ErrorSubject left = c.subject;
        // Setting leftAs on the same subject must keep the text as a prefix and name the file
        // after it.
        left.leftAs = "out.thm.new";
        const std::string leftText = FileError(c.kind, EIO, "read", c.path, left).Text();
        // rfind with start 0 matches only at position 0, so this checks that text is a prefix.
        EXPECT_EQ(leftText.rfind(text, 0), 0u) << leftText;
        EXPECT_NE(leftText.find("\"out.thm.new\"", text.size()), std::string::npos) << leftText;
    }
    // The two-argument form with errno 0 gives the same text as the five-argument one.
    EXPECT_EQ(FileError(FileErrorKind::LineRefused, 0).Text(), "Unable to insert a line");
}

} // namespace
