// SPDX-License-Identifier: MIT
#include "CompileRun.h"
#include "DefinitionReader.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

using testsupport::Counted;
using testsupport::HandMadeTheme;
using testsupport::Int32;
using testsupport::PackedFiles;
using testsupport::ReadFile;
using testsupport::RecordingProgress;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// Key1 names a file that the tests create, Key2 a file that never exists, and Key3 is plain text.
const std::string kExampleDefinition = "Key1=back.bmp\r\nKey2=gone.wav\r\nKey3=plain text\r\n";

// The three-line example, written out byte by byte.
const std::string kExampleTheme = std::string("\x16\0\0\0"
                                              "\x2c\0\0\0",
                                              8) +
                                  std::string("\x0a\0\0\0", 4) + "0123456789" +
                                  std::string("\x0e\0\0\0", 4) + "Key1=back.bmp," +
                                  std::string("\x08\0\0\0", 4) + std::string("\x0d\0\0\0", 4) +
                                  "Key1=back.bmp" + std::string("\x0d\0\0\0", 4) + "Key2=gone.wav" +
                                  std::string("\x0f\0\0\0", 4) + "Key3=plain text";

// Runs a compile into `output` and returns its bytes. It also checks that RunCompile leaves the
// found list empty.
std::string Compile(const std::string& output, RecordingProgress& progress) {
    FoundImageList found;
    RunCompile(output, found, progress);
    EXPECT_TRUE(found.empty());
    return ReadFile(output);
}

TEST(CompileRun, ThreeLineExampleGivesTheExactFiles) {
    ScratchDir dir;
    WriteFile("Theme.Dat", kExampleDefinition);
    WriteFile("back.bmp", "0123456789");
    RecordingProgress progress;
    // A leftover entry, to show that the run empties the list it is given.
    FoundImageList found = {"stale line of an earlier run"};

    RunCompile(dir / "out.thm", found, progress);

    std::string theme = ReadFile("out.thm");
    // 97 bytes = the 8-byte header (22, where the index starts, and 44, where the records start) +
    // 14 for the image block + 22 for the index entry + 53 for the three counted records.
    EXPECT_EQ(theme.size(), 97u);
    EXPECT_EQ(theme, kExampleTheme);
    std::string images = ReadFile("Images.tmp");
    ASSERT_EQ(images.size(), 22u);
    // Images.tmp keeps 8 leading bytes where the theme has its header, so a block's offset (8
    // here) is the same in both files. From there on it is exactly the theme's image section.
    EXPECT_EQ(images.substr(8), kExampleTheme.substr(8, 14));
    // The index file is the theme's bytes 22 to 43: the counted name "Key1=back.bmp," followed by
    // its block offset 8.
    EXPECT_EQ(ReadFile("Images.Idx"), kExampleTheme.substr(22, 22));
    EXPECT_EQ(ReadFile("Compile.Log"), "\r\n"
                                       "+ Testing : Key1=back.bmp\r\n"
                                       "--+ Image or Sound File\r\n"
                                       "----+ Image Found\r\n"
                                       "\r\n"
                                       "+ Testing : Key2=gone.wav\r\n"
                                       "--+ Image or Sound File\r\n"
                                       "+++++ Image Not Found in Path: Key2=gone.wav\r\n"
                                       "\r\n"
                                       "+ Testing : Key3=plain text\r\n");
    EXPECT_EQ(progress.converted, std::vector<std::string>{"Key1=back.bmp"});
    EXPECT_EQ(progress.notFound, std::vector<std::string>{"Key2=gone.wav"});
    // The merge status counts down once for each packed file; with a single file it starts at 0.
    EXPECT_EQ(progress.statuses,
              (std::vector<std::string>{"Finding Image Files", "Creating Temporary Files",
                                        "0 Files remaining to Merge ", "Processing Image Data",
                                        "Processing Index Data", "Processing Theme.Dat", "DONE"}));
    // One hand-back per media line, one per merged file, one in the assembly.
    EXPECT_EQ(progress.messagePumps, 4);
    EXPECT_TRUE(found.empty());
}

struct ShapeCase {
    const char* name;
    std::string definition;
    std::vector<std::pair<std::string, std::string>> media; // files to create
    // Each pair is the index name, before the comma that the theme adds, and the bytes packed for
    // it.
    PackedFiles packed;
    std::vector<std::string> lines;
};

TEST(CompileRun, ThemeFileShapes) {
    const std::string lfOnly = "A=one\nB=two.wav\nC=x";
    // Cases traced: a line without "=" is taken whole as a media path. A file without CR is one
    // long line, so its media name keeps the LFs. Text after Ctrl-Z is dropped, so b.bmp is not
    // packed. Missing media keeps its line but gets no block.
    const ShapeCase cases[] = {
        {"no media", "a\r\nb\r\n", {}, {}, {"a", "b"}},
        {"empty definition", "", {}, {}, {}},
        {"zero-byte media",
         "E=empty.gif\r\n",
         {{"empty.gif", ""}},
         {{"E=empty.gif", ""}},
         {"E=empty.gif"}},
        {"two files",
         "A=a.bmp\r\nB=b.wav\r\n",
         {{"a.bmp", "0123456789"}, {"b.wav", "vwxyz"}},
         {{"A=a.bmp", "0123456789"}, {"B=b.wav", "vwxyz"}},
         {"A=a.bmp", "B=b.wav"}},
        {"same line twice",
         "A=a.bmp\r\nA=a.bmp\r\n",
         {{"a.bmp", "xy"}},
         {{"A=a.bmp", "xy"}, {"A=a.bmp", "xy"}},
         {"A=a.bmp", "A=a.bmp"}},
        {"empty lines and a line without =",
         "\r\nb.jpg\r\n\r\n",
         {{"b.jpg", "J"}},
         {{"b.jpg", "J"}},
         {"", "b.jpg", ""}},
        {"LF-only file is one line",
         lfOnly,
         {{"one\nB=two.wav\nC=x", "L"}},
         {{lfOnly, "L"}},
         {lfOnly}},
        {"text ends at Ctrl-Z",
         "A=a.bmp\r\n\x1A"
         "B=b.bmp\r\n",
         {{"a.bmp", "1"}, {"b.bmp", "2"}},
         {{"A=a.bmp", "1"}},
         {"A=a.bmp"}},
        {"missing media is not packed",
         "A=gone.bmp\r\nB=dir/x.wav\r\n",
         {},
         {},
         {"A=gone.bmp", "B=dir/x.wav"}},
    };
    for (const ShapeCase& c : cases) {
        ScratchDir dir;
        WriteFile("Theme.Dat", c.definition);
        for (const auto& [name, content] : c.media)
            WriteFile(name, content);
        RecordingProgress progress;
        EXPECT_EQ(Compile("out.thm", progress), HandMadeTheme(c.packed, c.lines)) << c.name;
        EXPECT_EQ(progress.statuses.back(), "DONE") << c.name;
    }
}

TEST(CompileRun, CountsTheLineFeedsWithoutACarriageReturn) {
    // One byte short of a chunk, so in the last case the CR ends the first read and its LF begins
    // the next.
    const std::string longLine(DefinitionReader::kDefaultChunkSize - 1, 'x');
    struct Case {
        const char* name;
        std::string definition;
        std::uint64_t bare;
    } cases[] = {
        {"CR LF", "a\r\nb\r\n", 0},
        {"CR alone", "a\rb\r", 0},
        {"LF only", "A=one\nB=two.wav\nC=x", 2},
        {"LF after CR LF", "a\r\n\nb\n\r", 2},
        {"LF after the Ctrl-Z is not text", "x\n\x1A\ny\n", 1},
        {"CR and LF on either side of a read", longLine + "\r\ny", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteFile("Theme.Dat", c.definition);
        RecordingProgress progress;
        FoundImageList found;
        CompileResult result = RunCompile("out.thm", found, progress);
        EXPECT_EQ(result.bareLineFeeds, c.bare) << c.name;
        EXPECT_EQ(progress.statuses.back(), "DONE") << c.name;
    }
}

TEST(CompileRun, AnErrorNamesItsOperationAndFile) {
    ScratchDir dir;
    RecordingProgress progress;
    FoundImageList found;
    try {
        RunCompile("out.thm", found, progress);
        ADD_FAILURE() << "a run without a definition file succeeded";
    } catch (const FileError& e) {
        // Without a Theme.Dat, the first file operation, opening it, fails with ENOENT.
        EXPECT_EQ(e.Text(), "File not found");
        EXPECT_EQ(e.Operation(), "open");
        EXPECT_EQ(e.Path(), "Theme.Dat");
        EXPECT_EQ(e.Number(), ENOENT);
        // The system message is strerror's text followed by the error number.
        EXPECT_EQ(ErrorDetails(e).systemMessage, std::string(std::strerror(ENOENT)) + " (error 2)");
    }
    WriteFile("Theme.Dat", "plain\r\n");
    try {
        // The definition now exists, so the failure moves on to creating the output in a folder
        // that is missing.
        RunCompile("missing/out.thm", found, progress);
        ADD_FAILURE() << "a run into a missing folder succeeded";
    } catch (const FileError& e) {
        EXPECT_EQ(e.Text(), "Invalid filename");
        EXPECT_EQ(e.Operation(), "create");
        EXPECT_EQ(e.Path(), "missing/out.thm");
    }
}

TEST(CompileRun, MergeRecordsOffsetsOfEachBlock) {
    ScratchDir dir;
    WriteFile("Theme.Dat", "A=a.bmp\r\nB=b.wav\r\n");
    WriteFile("a.bmp", "0123456789");
    WriteFile("b.wav", "vwxyz");
    RecordingProgress progress;
    Compile("out.thm", progress);
    // 31 = 8 leading bytes + (4 + 10) for a.bmp + (4 + 5) for b.wav.
    EXPECT_EQ(ReadFile("Images.tmp").size(), 31u);
    EXPECT_EQ(ReadFile("Images.Idx"),
              Counted("A=a.bmp,") + Int32(8) + Counted("B=b.wav,") + Int32(22));
    // The countdown starts at one less than the number of files to merge and reaches 0.
    EXPECT_EQ(progress.statuses[2], "1 Files remaining to Merge ");
    EXPECT_EQ(progress.statuses[3], "0 Files remaining to Merge ");
}

TEST(CompileRun, ASecondRunStartsAfreshAndGivesTheSameBytes) {
    ScratchDir dir;
    WriteFile("Theme.Dat", kExampleDefinition);
    WriteFile("back.bmp", "0123456789");
    RecordingProgress progress;
    std::string first = Compile("out.thm", progress);
    std::string firstLog = ReadFile("Compile.Log");
    // The same progress object records both runs, which is why two conversions are counted below.
    std::string second = Compile("out.thm", progress);
    EXPECT_EQ(first, kExampleTheme);
    EXPECT_EQ(second, first);
    // The log of the second run replaces the first one's log; it is not appended to it.
    EXPECT_EQ(ReadFile("Compile.Log"), firstLog);
    // Still 22 bytes, not 44: the second run's images do not add to the first run's.
    EXPECT_EQ(ReadFile("Images.tmp").size(), 22u);
    EXPECT_EQ(progress.converted.size(), 2u);
}

TEST(CompileRun, WorkingFilesOfAnEarlierRunAreWrittenOverWithoutATraceLeft) {
    // The run writes its images and index over what an earlier run left instead of emptying
    // them first: none of the old bytes, which a new file's zeros would hide, may show through.
    struct Case {
        const char* name;
        size_t media;     // the size of the one media file; above 64 KiB the kernel copies it
        size_t oldImages; // the sizes of the files left in the folder
        size_t oldIndex;
    };
    const Case cases[] = {
        {"longer, small media", 10, 100000, 5000},
        {"longer, large media", 300000, 1000000, 5000},
        {"as long", 10, 22, 22},
        {"shorter", 300000, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::string content(c.media, '\0');
        // A 23-byte cycle of letters, so no media byte matches the 0xa5 or 0x5a filler of the old
        // files.
        for (size_t i = 0; i < c.media; ++i)
            content[i] = static_cast<char>('a' + i % 23);
        WriteFile("Theme.Dat", "Key1=back.bmp\r\nKey3=plain text\r\n");
        WriteFile("back.bmp", content);
        WriteFile("Images.tmp", std::string(c.oldImages, '\xa5'));
        WriteFile("Images.Idx", std::string(c.oldIndex, '\x5a'));
        RecordingProgress progress;
        const std::string theme = Compile("out.thm", progress);
        // EXPECT_TRUE reports a mismatch without printing strings that run to hundreds of
        // kilobytes.
        EXPECT_TRUE(theme == HandMadeTheme({{"Key1=back.bmp", content}},
                                           {"Key1=back.bmp", "Key3=plain text"}));
        // The 8 leading bytes of Images.tmp must come out as zeros, even where the old file had
        // 0xa5.
        EXPECT_TRUE(ReadFile("Images.tmp") == std::string(8, '\0') + Counted(content));
        EXPECT_EQ(ReadFile("Images.Idx"), Counted("Key1=back.bmp,") + Int32(8));
    }
}

TEST(CompileRun, ReplacesAnExistingThemeCompletely) {
    ScratchDir dir;
    WriteFile("Theme.Dat", kExampleDefinition);
    WriteFile("back.bmp", "0123456789");
    // An old theme far longer than the 97 new bytes; none of its tail may remain.
    WriteFile("out.thm", std::string(5000, 'o'));
    RecordingProgress progress;
    EXPECT_EQ(Compile("out.thm", progress), kExampleTheme);
}

TEST(CompileRun, KeepsPermissionBitsOfTheReplacedFile) {
    ScratchDir dir;
    WriteFile("Theme.Dat", "plain\r\n");
    WriteFile("old.thm", "old");
    ASSERT_EQ(chmod("old.thm", 0640), 0);
    // With umask 027, a new file gets 0666 & ~027 = 0640, which matches the replaced file's mode,
    // so both checks below expect 0640.
    mode_t previousMask = umask(027);
    RecordingProgress progress;
    FoundImageList found;
    RunCompile("old.thm", found, progress);
    RunCompile("new.thm", found, progress);
    // The umask is restored before any ASSERT below can end the test early.
    umask(previousMask);
    struct stat st;
    ASSERT_EQ(stat("old.thm", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat("new.thm", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u); // 0666 less the umask
    EXPECT_EQ(ReadFile("old.thm"), HandMadeTheme({}, {"plain"}));
}

TEST(CompileRun, WritesThroughASymbolicLinkAndKeepsIt) {
    ScratchDir dir;
    WriteFile("Theme.Dat", "plain\r\n");
    std::filesystem::create_directory("themes");
    WriteFile("themes/real.thm", "old");
    // The link points at an existing theme, and the dangling link points at a file not yet made.
    std::filesystem::create_symlink("themes/real.thm", "link.thm");
    std::filesystem::create_symlink("themes/new.thm", "dangling.thm");
    RecordingProgress progress;
    FoundImageList found;
    RunCompile("link.thm", found, progress);
    // Through the dangling link, given as a full path, the run must create the file the link
    // names.
    RunCompile(dir / "dangling.thm", found, progress);
    const std::string expected = HandMadeTheme({}, {"plain"});
    EXPECT_TRUE(std::filesystem::is_symlink("link.thm"));
    EXPECT_EQ(ReadFile("themes/real.thm"), expected);
    // Both links survive as links, and the writes land in their targets.
    EXPECT_TRUE(std::filesystem::is_symlink("dangling.thm"));
    EXPECT_EQ(ReadFile("themes/new.thm"), expected);
}

} // namespace
