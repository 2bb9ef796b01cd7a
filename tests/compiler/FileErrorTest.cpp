// SPDX-License-Identifier: MIT
#include "FileError.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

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
    for (const auto& c : cases) {
        FileError error = ErrorFromErrno(c.err, c.path);
        EXPECT_EQ(error.Text(), c.text) << c.err << " " << c.path;
        EXPECT_STREQ(error.what(), c.text);
        EXPECT_EQ(error.Number(), c.err);
    }
    EXPECT_EQ(ShortReadError().Text(), "Read beyond end of file");
    EXPECT_EQ(ShortWriteError().Text(), "Disk full");
}

TEST(FileError, CarriesTheOperationThePathAndTheSystemsMessage) {
    FileError denied = ErrorFromErrno(EACCES, "open", "sounds/click.wav");
    EXPECT_EQ(denied.Text(), "File access denied");
    EXPECT_EQ(denied.Operation(), "open");
    EXPECT_EQ(denied.Path(), "sounds/click.wav");
    EXPECT_EQ(denied.Number(), EACCES);
    EXPECT_EQ(denied.SystemMessage(), std::strerror(EACCES));

    FileError full = ErrorFromErrno(ENOSPC, "write", "out.thm");
    EXPECT_EQ(full.Text(), "Disk full");
    EXPECT_EQ(full.SystemMessage(), std::strerror(ENOSPC));

    // A short read or write has no system error behind it.
    FileError shortRead = ShortReadError("Images.Idx");
    EXPECT_EQ(shortRead.Operation(), "read");
    EXPECT_EQ(shortRead.Path(), "Images.Idx");
    EXPECT_EQ(shortRead.Number(), 0);
    EXPECT_EQ(shortRead.SystemMessage(), "");
    EXPECT_EQ(ShortWriteError("Images.tmp").Operation(), "write");
}

} // namespace
