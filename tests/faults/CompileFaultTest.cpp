// SPDX-License-Identifier: MIT
#include "ChildProcess.h"
#include "CompileRun.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace testsupport;

const std::string kPrevious = "previous theme bytes";

// What FailingRun hands back: the kind and text of the FileError the run threw. When nothing was
// thrown it is kind Other with empty text, so the caller's checks on the text fail as well.
struct Failure {
    FileErrorKind kind;
    std::string text;
};

// Runs a compile that must fail, and checks what every failure must leave: no descriptor open,
// the previous theme untouched, no temporary file beside it.
Failure FailingRun(const std::string& output, FoundImageList& found, RecordingProgress& progress) {
    // Taken before the run so that the catch can compare it. A failed run that leaves any
    // descriptor open makes the two counts differ.
    int descriptors = OpenDescriptorCount();
    // The folder the output goes in, for example the scratch directory for dir / "out.thm". Its
    // names are listed before and after the run to find files the run left there.
    std::filesystem::path folder = std::filesystem::path(output).parent_path();
    // The content is read only when the output exists as a regular file. When it is a folder or
    // absent, the check in the catch that the theme kept its content is skipped.
    bool hadPrevious = std::filesystem::is_regular_file(output);
    std::string previous = hadPrevious ? ReadFile(output) : "";
    auto entries = [&] {
        std::set<std::string> names;
        // The error_code overload makes the iterator stop instead of throwing. A missing folder,
        // as in OutputFolderMissing, then lists no names on either side.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            names.insert(entry.path().filename().string());
        return names;
    };
    auto before = entries();
    try {
        RunCompile(output, found, progress);
    } catch (const FileError& e) {
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << e.Text();
        if (hadPrevious) {
            EXPECT_EQ(ReadFile(output), previous) << e.Text();
        }
        // A name absent before the run is allowed only if it is one of the three working files.
        // Any other new name is reported as left behind.
        for (const std::string& name : entries()) {
            if (!before.count(name)) {
                EXPECT_TRUE(name == "Compile.Log" || name == "Images.tmp" || name == "Images.Idx")
                    << "left behind: " << name;
            }
        }
        return {e.Kind(), e.Text()};
    }
    // Reached only when RunCompile returned normally. The returned Failure then has empty text, so
    // the caller's text check also fails.
    ADD_FAILURE() << "the run did not fail";
    return {FileErrorKind::Other, ""};
}

// With no Theme.Dat the run fails with "File not found" after only the first status. The log is
// emptied, but the older Images.tmp and Images.Idx keep their bytes, and found is cleared even
// though it held an entry.
TEST(CompileErrors, MissingDefinitionFile) {
    ScratchDir dir;
    WriteFile("Images.tmp", "keep");
    WriteFile("Images.Idx", "keep too");
    WriteFile("Compile.Log", "old log");
    WriteFile("out.thm", kPrevious);
    RecordingProgress progress;
    FoundImageList found = {"left from before"};
    Failure failure = FailingRun(dir / "out.thm", found, progress);
    EXPECT_EQ(failure.text, "File not found");
    EXPECT_EQ(ReadFile("Compile.Log"), "");
    EXPECT_EQ(ReadFile("Images.tmp"), "keep");
    EXPECT_EQ(ReadFile("Images.Idx"), "keep too");
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(progress.statuses, std::vector<std::string>{"Finding Image Files"});
}

// gone.bmp is removed when the status with one file left is shown, so a.bmp is merged before the
// copy of gone.bmp fails. Images.tmp shrinks from 100000 bytes to 8 + 4 + 4 = 16: its 8-byte start
// and a.bmp's counted block. Images.Idx holds a.bmp's entry pointing at offset 8.
TEST(CompileErrors, AMergeStoppedOverLongerWorkingFilesKeepsOnlyItsOwnRecords) {
    // Written over from their start, the files an earlier run left are cut where this run's
    // records end when the run fails part-way, in a media file gone since the scan.
    ScratchDir dir;
    WriteFile("Theme.Dat", "A=a.bmp\r\nB=gone.bmp\r\n");
    WriteFile("a.bmp", "AAAA");
    WriteFile("gone.bmp", "GG");
    WriteFile("Images.tmp", std::string(100000, '\xa5'));
    WriteFile("Images.Idx", std::string(5000, '\x5a'));
    WriteFile("out.thm", kPrevious);
    // The action runs when the progress shows this status, after the scan has found gone.bmp.
    testsupport::ActingProgress progress("1 Files remaining to Merge ",
                                         [] { std::filesystem::remove("gone.bmp"); });
    FoundImageList found;
    Failure failure = FailingRun(dir / "out.thm", found, progress);
    EXPECT_EQ(failure.text, "File not found");
    EXPECT_EQ(ReadFile("Images.tmp"), std::string(8, '\0') + testsupport::Counted("AAAA"));
    EXPECT_EQ(ReadFile("Images.Idx"), testsupport::Counted("A=a.bmp,") + testsupport::Int32(8));
    EXPECT_EQ(ReadFile("out.thm"), kPrevious);
}

// Each kind gets a fresh scratch directory. a.bmp is merged, then odd.bmp stops the run with "File
// access denied". found keeps B and C, the two entries still waiting, matching the last status of
// two files remaining.
TEST(CompileErrors, NotARegularMediaFileStopsTheMerge) {
    // A directory, a FIFO (which must not block) and a device (which must not stream forever).
    for (const char* kind : {"directory", "fifo", "device"}) {
        ScratchDir dir;
        WriteFile("Theme.Dat", "A=a.bmp\r\nB=odd.bmp\r\nC=c.wav\r\n");
        WriteFile("a.bmp", "AAAA");
        WriteFile("c.wav", "CC");
        if (std::string(kind) == "directory")
            std::filesystem::create_directory("odd.bmp");
        else if (std::string(kind) == "fifo")
            ASSERT_EQ(mkfifo("odd.bmp", 0600), 0);
        else
            std::filesystem::create_symlink("/dev/zero", "odd.bmp");
        WriteFile("out.thm", kPrevious);
        RecordingProgress progress;
        FoundImageList found;
        Failure failure = FailingRun(dir / "out.thm", found, progress);
        EXPECT_EQ(failure.text, "File access denied") << kind;
        EXPECT_EQ(found, (FoundImageList{"B=odd.bmp", "C=c.wav"})) << kind;
        // substr(8) skips the 8-byte start of Images.tmp. Only a.bmp's block may follow it.
        EXPECT_EQ(ReadFile("Images.tmp").substr(8), testsupport::Counted("AAAA")) << kind;
        EXPECT_EQ(ReadFile("Images.Idx"), testsupport::Counted("A=a.bmp,") + testsupport::Int32(8))
            << kind;
        EXPECT_EQ(progress.statuses.back(), "2 Files remaining to Merge ") << kind;
    }
}

// The missing folder is reported as "Invalid filename" only after the run reached "Processing
// Image Data". So the scan and the merge of the plain definition ran first.
TEST(CompileErrors, OutputFolderMissing) {
    ScratchDir dir;
    WriteFile("Theme.Dat", "plain\r\n");
    RecordingProgress progress;
    FoundImageList found;
    Failure failure = FailingRun(dir / "no-such-folder/out.thm", found, progress);
    EXPECT_EQ(failure.text, "Invalid filename");
    EXPECT_EQ(progress.statuses.back(), "Processing Image Data");
}

// A folder at the output path is refused with "File access denied". The file inside it keeps its
// content.
TEST(CompileErrors, OutputThatIsAFolderIsRefused) {
    ScratchDir dir;
    WriteFile("Theme.Dat", "plain\r\n");
    std::filesystem::create_directory("out.thm");
    WriteFile("out.thm/inside", "x");
    RecordingProgress progress;
    FoundImageList found;
    EXPECT_EQ(FailingRun(dir / "out.thm", found, progress).text, "File access denied");
    EXPECT_EQ(ReadFile("out.thm/inside"), "x");
}

// Theme.Dat is removed when "Processing Index Data" is shown. The run fails with "File not found"
// at that stage, and FailingRun checks that out.thm kept kPrevious.
TEST(CompileErrors, FailureInTheAssemblyKeepsThePreviousTheme) {
    ScratchDir dir;
    WriteFile("Theme.Dat", "A=a.bmp\r\n");
    WriteFile("a.bmp", std::string(300000, 'a'));
    WriteFile("out.thm", kPrevious);
    // The definition file vanishes while the assembly hands back to the window.
    ActingProgress progress("Processing Index Data", [] { std::filesystem::remove("Theme.Dat"); });
    FoundImageList found;
    EXPECT_EQ(FailingRun(dir / "out.thm", found, progress).text, "File not found");
    EXPECT_EQ(progress.statuses.back(), "Processing Index Data");
}

// Each case runs in a child, so the file size limit and the ignored SIGXFSZ touch only that child.
// With 16 bytes the first log lines fail under "Finding Image Files". With 100000 bytes the copy
// of the 200000-byte a.bmp fails under "Creating Temporary Files".
TEST(CompileErrors, DiskFullInAChildUnderAFileSizeLimit) {
    // A limit below the log's first lines fails the log; a larger one fails the merge's copy.
    struct Case {
        rlim_t limit;
        const char* lastStatus;
    };
    for (const Case& c :
         {Case{16, "Finding Image Files"}, Case{100000, "Creating Temporary Files"}}) {
        ScratchDir dir;
        WriteFile("Theme.Dat", "A=a.bmp\r\n");
        WriteFile("a.bmp", std::string(200000, 'a'));
        WriteFile("out.thm", kPrevious);
        ChildOutcome child = RunInChild([&] {
            signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
            rlimit limit{c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string text = "no error";
            RecordingProgress progress;
            try {
                FoundImageList found;
                RunCompile((dir / "out.thm"), found, progress);
            } catch (const FileError& e) {
                text = e.Text();
            }
            // The report joins the error text and the last status with "|", for example "Disk
            // full|Finding Image Files".
            return text + "|" + (progress.statuses.empty() ? "" : progress.statuses.back());
        });
        ASSERT_TRUE(child.Finished()) << child.Why();
        EXPECT_EQ(child.report, std::string("Disk full|") + c.lastStatus);
        EXPECT_EQ(ReadFile("out.thm"), kPrevious);
    }
}

// Each output names a working file directly, through "." or "..", through a hard link, or through
// a symbolic link to a file not yet made. Each must be refused with OwnFile before any status,
// log, index or change to found.
TEST(CompileErrors, OutputNamingAWorkingFileIsRefusedBeforeAnythingChanges) {
    ScratchDir dir;
    const std::string definition = "A=a.bmp\r\n";
    std::filesystem::create_directory("elsewhere");
    struct Case {
        std::string output;
        std::string named;
    };
    const Case cases[] = {
        {dir / "Theme.Dat", "Theme.Dat"},
        {"Theme.Dat", "Theme.Dat"},
        {"./Compile.Log", "Compile.Log"},
        {dir / "Images.tmp", "Images.tmp"},
        {dir / "elsewhere/../Images.Idx", "Images.Idx"},
        {dir / "elsewhere/hard.thm", "Theme.Dat"},  // a hard link to the definition file
        {dir / "elsewhere/link.thm", "Images.Idx"}, // a link to a working file not yet made
    };
    for (const Case& c : cases) {
        // Every pass restores the definition, removes the working files and remakes both links.
        // Each case then starts from the same state, and Images.Idx is absent when link.thm points
        // at it.
        WriteFile("Theme.Dat", definition);
        WriteFile("a.bmp", "x");
        std::filesystem::remove("Compile.Log");
        std::filesystem::remove("Images.tmp");
        std::filesystem::remove("Images.Idx");
        std::filesystem::remove("elsewhere/hard.thm");
        std::filesystem::remove("elsewhere/link.thm");
        // The hard link shares Theme.Dat's file, so the refusal cannot rest on the name alone.
        std::filesystem::create_hard_link("Theme.Dat", "elsewhere/hard.thm");
        std::filesystem::create_symlink(dir / "Images.Idx", "elsewhere/link.thm");
        RecordingProgress progress;
        FoundImageList found = {"kept"};
        try {
            RunCompile(c.output, found, progress);
            ADD_FAILURE() << c.output << " was accepted";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Kind(), FileErrorKind::OwnFile) << c.output;
            EXPECT_NE(e.Text().find("\"" + c.named + "\""), std::string::npos) << e.Text();
        }
        EXPECT_EQ(ReadFile("Theme.Dat"), definition) << c.output;
        EXPECT_FALSE(std::filesystem::exists("Compile.Log")) << c.output;
        EXPECT_FALSE(std::filesystem::exists("Images.Idx")) << c.output;
        EXPECT_TRUE(progress.statuses.empty()) << c.output;
        EXPECT_EQ(found, FoundImageList{"kept"});
    }
}

// Three sparse sizes, just under, at and past INT32_MAX, are each refused as ThemeTooLarge, naming
// 2 GiB and huge.wav. Images.tmp stays under 100 bytes, so the huge file was not copied, and found
// keeps only its entry.
TEST(CompileErrors, ThemeThatWouldPassTwoGibibytesIsRefused) {
    ScratchDir dir;
    WriteFile("Theme.Dat", "A=small.bmp\r\nB=huge.wav\r\n");
    WriteFile("small.bmp", "s");
    WriteFile("out.thm", kPrevious);
    // Sparse: sizes near the limit cost no disk.
    for (off_t size : {off_t(INT32_MAX) - 20, off_t(INT32_MAX), off_t(1) << 32}) {
        int fd = open("huge.wav", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
        RecordingProgress progress;
        FoundImageList found;
        Failure failure = FailingRun(dir / "out.thm", found, progress);
        EXPECT_EQ(failure.kind, FileErrorKind::ThemeTooLarge) << size;
        EXPECT_NE(failure.text.find("2 GiB"), std::string::npos) << failure.text;
        EXPECT_NE(failure.text.find("huge.wav"), std::string::npos) << failure.text;
        EXPECT_EQ(found, FoundImageList{"B=huge.wav"});
        EXPECT_LT(std::filesystem::file_size("Images.tmp"), 100u);
    }
}

TEST(CompileErrors, TheIndexCountsTowardsTwoGibibytesBeforeAnythingIsCopied) {
    // Media that fit alone, and pass the limit by one byte with the index entries of the files
    // before them and their own: refused before the copy, naming the file.
    ScratchDir dir;
    WriteFile("Theme.Dat", "A=a.bmp\r\nB=b.bmp\r\nC=c.bmp\r\nD=huge.wav\r\n");
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        WriteFile(name, "x");
    WriteFile("out.thm", kPrevious);
    // Images.tmp: 8 bytes, three blocks of 4 + 1, then 4 + the huge file. Images.Idx: three
    // entries of 4 + "A=a.bmp," + 4, then 4 + "D=huge.wav," + 4.
    const off_t before = 8 + 3 * 5 + 4;
    const off_t index = 3 * (4 + 8 + 4) + (4 + 11 + 4);
    const off_t size = off_t(INT32_MAX) - before - index + 1;
    int fd = open("huge.wav", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0); // sparse: no disk
    close(fd);
    RecordingProgress progress;
    FoundImageList found;
    Failure failure = FailingRun(dir / "out.thm", found, progress);
    EXPECT_EQ(failure.kind, FileErrorKind::ThemeTooLarge);
    EXPECT_EQ(failure.text,
              "The theme would exceed 2 GiB with \"huge.wav\"; the theme file cannot hold it");
    EXPECT_EQ(found, FoundImageList{"D=huge.wav"});
    ASSERT_FALSE(progress.statuses.empty());
    EXPECT_EQ(progress.statuses.back(), "1 Files remaining to Merge ");
    // 23 = 8 + 3 * 5: the huge file's count was not written to Images.tmp. Likewise 48 = 3 * 16
    // holds no entry for it in Images.Idx.
    EXPECT_EQ(std::filesystem::file_size("Images.tmp"), 23u);
    EXPECT_EQ(std::filesystem::file_size("Images.Idx"), 48u);
}

// The first run fails on the folder d.bmp. The second run reuses the same found and progress with
// a definition naming only a.bmp. The log then holds only the second run's lines, and the last
// status is DONE.
TEST(CompileErrors, ANewRunAfterAFailureStartsAfresh) {
    ScratchDir dir;
    WriteFile("Theme.Dat", "A=a.bmp\r\nB=d.bmp\r\n");
    WriteFile("a.bmp", "a");
    std::filesystem::create_directory("d.bmp");
    RecordingProgress progress;
    FoundImageList found;
    FailingRun(dir / "out.thm", found, progress);
    std::filesystem::remove("d.bmp");
    WriteFile("Theme.Dat", "A=a.bmp\r\n");
    RunCompile(dir / "out.thm", found, progress);
    EXPECT_EQ(ReadFile("Compile.Log"),
              "\r\n+ Testing : A=a.bmp\r\n--+ Image or Sound File\r\n----+ Image Found\r\n");
    EXPECT_EQ(progress.statuses.back(), "DONE");
}

} // namespace
