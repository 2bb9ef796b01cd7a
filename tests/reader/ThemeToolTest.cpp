// SPDX-License-Identifier: MIT
#include "ReaderSupport.h"

#include "ThemeTool.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace {

// The exit status and both streams of one in-process run of the tool.
struct ToolResult {
    int status;
    std::string out;
    std::string err;
};

// The tool runs in this process, writing to string streams instead of the real standard streams.
ToolResult Tool(std::vector<std::string> args) {
    std::ostringstream out, err;
    int status = RunThemeTool(args, out, err);
    return {status, out.str(), err.str()};
}

std::string S(const fs::path& path) {
    return path.string();
}

// Every regular file under `folder`, as relative path and content.
std::map<std::string, std::string> FilesUnder(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // is_regular_file follows links, so the symlink check keeps a link to a file outside the
    // folder from being read as if it were inside.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), folder).string()] = ReadBytes(entry.path());
    return files;
}

struct Usage {
    std::vector<std::string> args;
    int status;
    std::string err;
};

// Usage and input/output errors exit with kExitFailure, while a file that opens but breaks the
// layout exits with kExitProblems; a folder given as the theme is refused with access denied.
TEST(ThemeTool, UsageAndIoErrors) {
    TempDir temp;
    WriteBytes(temp / "bad.thm", "abc");
    const std::vector<Usage> cases = {
        {{}, kExitFailure, "themetool: no command given"},
        {{"frobnicate", "x"}, kExitFailure, "unknown command \"frobnicate\""},
        {{"list"}, kExitFailure, "list takes one theme file"},
        {{"list", "a", "b"}, kExitFailure, "list takes one theme file"},
        {{"verify"}, kExitFailure, "verify takes a theme file"},
        {{"extract", "a"}, kExitFailure, "extract takes a theme file and a folder"},
        {{"list", S(temp / "missing.thm")}, kExitFailure, "missing.thm: File not found"},
        {{"verify", S(temp.Path())}, kExitFailure, ": File access denied"},
        {{"list", S(temp / "bad.thm")},
         kExitProblems,
         "offset 0: the file has 3 bytes, too few for the 8-byte header"},
        {{"verify", S(temp / "bad.thm")}, kExitProblems, "too few for the 8-byte header"},
        {{"extract", S(temp / "bad.thm"), S(temp / "x")}, kExitProblems, "8-byte header"},
    };
    // Only a part of each error text is checked, so a case lists just what must appear.
    for (const Usage& c : cases) {
        ToolResult r = Tool(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // A broken theme extracts nothing.
    EXPECT_FALSE(fs::exists(temp / "x"));
}

TEST(ThemeTool, HelpGoesToStandardOutput) {
    ToolResult r = Tool({"--help"});
    EXPECT_EQ(r.status, kExitGood);
    // rfind with position 0 checks that the output begins with the usage line.
    EXPECT_EQ(r.out.rfind("Usage: themetool", 0), 0u);
    for (const char* command : {"list THEME", "verify THEME [FOLDER]", "extract THEME DIR"})
        EXPECT_NE(r.out.find(command), std::string::npos) << command;
    EXPECT_TRUE(r.err.empty());
}

// Each command has its own help, on standard output, also among other arguments; an option
// that no command knows is a usage error that points to that help.
TEST(ThemeTool, EachCommandHasItsHelp) {
    // The help is asked for both alone and after an operand, using the short form there.
    for (const char* command : {"list", "verify", "extract"}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{command, "--help"}, {command, "x.thm", "-h"}}) {
            ToolResult r = Tool(args);
            EXPECT_EQ(r.status, kExitGood) << command;
            EXPECT_EQ(r.out.rfind(std::string("Usage: themetool ") + command + " THEME", 0), 0u)
                << r.out;
            EXPECT_NE(r.out.find("Exit status"), std::string::npos) << r.out;
            EXPECT_TRUE(r.err.empty()) << r.err;
        }
        // An unknown option placed before the operand must fail and point to that command's help.
        ToolResult r = Tool({command, "--frob", "x"});
        EXPECT_EQ(r.status, kExitFailure);
        EXPECT_NE(r.err.find(std::string("unknown option \"--frob\"\nTry 'themetool ") + command +
                             " --help'."),
                  std::string::npos)
            << r.err;
    }
    // After "--" a name that looks like an option is an operand.
    ToolResult r = Tool({"list", "--", "--help"});
    // After "--", the name "--help" is a file to open, and its absence is an input error.
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(r.err.find("--help: File not found"), std::string::npos) << r.err;
}

TEST(ThemeTool, ListShowsOffsetsFilesAndLineCount) {
    TempDir temp;
    WriteFixture(temp / "src", {"",
                                "Key1=back.bmp\r\nKey2=gone.wav\r\nKey3=plain text\r\nx.wav\r\n",
                                {{"back.bmp", "0123456789"}, {"x.wav", "abc"}}});
    CompileIn(temp / "src", temp / "out.thm");
    ToolResult r = Tool({"list", S(temp / "out.thm")});
    EXPECT_EQ(r.status, kExitGood) << r.err;
    // The first block, 4 + 10 bytes, starts at 8, and x.wav's block, 4 + 3 bytes, starts at 22, so
    // the index starts at 29; its 36 bytes fit a 4-byte length and a 4-byte offset around
    // "Key1=back.bmp," (22) and "x.wav," (14), giving 65. gone.wav is missing and Key3 is not
    // media, so neither is packed, yet all four lines count.
    EXPECT_EQ(r.out, "IndexStart 29\n"
                     "ThemeStart 65\n"
                     "8\t10\tKey1=back.bmp\n"
                     "22\t3\tx.wav\n"
                     "Definition lines 4\n");
    EXPECT_TRUE(r.err.empty());
}

// Compiling what `extract` wrote gives back the very same theme file.
TEST(ThemeTool, ExtractThenCompileGivesTheSameTheme) {
    // Each fixture is compiled, verified against its source, extracted, compiled again from the
    // extract, and compared byte for byte.
    for (const ThemeFixture& fixture : RoundTripFixtures()) {
        SCOPED_TRACE(fixture.name);
        TempDir temp;
        WriteFixture(temp / "src", fixture);
        CompileIn(temp / "src", temp / "first.thm");
        ToolResult verify = Tool({"verify", S(temp / "first.thm"), S(temp / "src")});
        EXPECT_EQ(verify.status, kExitGood) << verify.err;

        ToolResult r = Tool({"extract", S(temp / "first.thm"), S(temp / "out")});
        ASSERT_EQ(r.status, kExitGood) << r.err;
        CompileIn(temp / "out", temp / "second.thm");
        EXPECT_EQ(ReadBytes(temp / "second.thm"), ReadBytes(temp / "first.thm"));
        ToolResult again = Tool({"verify", S(temp / "second.thm"), S(temp / "out")});
        EXPECT_EQ(again.status, kExitGood) << again.err;
    }
}

TEST(ThemeTool, ExtractWritesDefinitionWithCrLf) {
    TempDir temp;
    // The lone CRs after "B" and "last" end lines just as CRLF does; extract writes every line
    // back with CRLF, so the text changes, but compiling it again gives the same theme.
    WriteFixture(temp / "src", {"", "A=a.bmp\r\n\nB\r\r\n\r\nlast\r\r\n", {{"a.bmp", "x"}}});
    CompileIn(temp / "src", temp / "t.thm");
    ASSERT_EQ(Tool({"extract", S(temp / "t.thm"), S(temp / "out")}).status, kExitGood);
    // Lines "A=a.bmp", "\nB", "", "", "last" and "": a line may begin with an LF, and empty
    // lines, also an empty last one, stay lines.
    EXPECT_EQ(ReadBytes(temp / "out" / "Theme.Dat"), "A=a.bmp\r\n\nB\r\n\r\n\r\nlast\r\n\r\n");
    CompileIn(temp / "out", temp / "again.thm");
    EXPECT_EQ(ReadBytes(temp / "again.thm"), ReadBytes(temp / "t.thm"));
    EXPECT_EQ(ReadBytes(temp / "out" / "a.bmp"), "x");
}

TEST(ThemeTool, VerifyNamesChangedVanishedAndAddedFiles) {
    TempDir temp;
    const fs::path src = temp / "src";
    // still.jpeg never exists, so it is not packed, and finding it missing again is no difference.
    WriteFixture(src, {"",
                       "Same=same.bmp\r\nEdit=edit.bmp\r\nGrow=grow.wav\r\nGone=gone.gif\r\n"
                       "New=new.jpg\r\nStill=still.jpeg\r\n",
                       {{"same.bmp", "unchanged"},
                        {"edit.bmp", "0123456789"},
                        {"grow.wav", "abc"},
                        {"gone.gif", "bye"}}});
    CompileIn(src, temp / "t.thm");
    ASSERT_EQ(Tool({"verify", S(temp / "t.thm"), S(src)}).status, kExitGood);

    // Same size with one byte changed shows that content is compared, not just size.
    WriteBytes(src / "edit.bmp", "0123456780"); // same size, one byte differs
    WriteBytes(src / "grow.wav", "abcd");
    fs::remove(src / "gone.gif");
    WriteBytes(src / "new.jpg", "hello");
    ToolResult r = Tool({"verify", S(temp / "t.thm"), S(src)});
    EXPECT_EQ(r.status, kExitProblems);
    for (const char* finding : {"changed: Edit=edit.bmp", "changed: Grow=grow.wav",
                                "vanished: Gone=gone.gif", "added: New=new.jpg"})
        EXPECT_NE(r.err.find(finding), std::string::npos) << finding << "\n" << r.err;
    // The definition text is unchanged, so it must not be reported.
    for (const char* quiet : {"same.bmp", "still.jpeg", "definition text"})
        EXPECT_EQ(r.err.find(quiet), std::string::npos) << quiet << "\n" << r.err;
    // The four are the changed edit and grow files, the vanished gif and the added jpg.
    EXPECT_NE(r.err.find("4 differences"), std::string::npos) << r.err;
}

TEST(ThemeTool, VerifyComparesTheDefinitionText) {
    TempDir temp;
    const fs::path src = temp / "src";
    WriteFixture(src, {"", "A=1\r\nB=2\r\n", {}});
    CompileIn(src, temp / "t.thm");
    struct Case {
        std::string definition;
        std::string finding;
    };
    // A missing final break gives the same lines, so the first case must match.
    const std::vector<Case> cases = {
        {"A=1\r\nB=2", ""}, // the same lines, without the last break
        {"A=1\r\nB=3\r\n", "line 2 differs"},
        {"A=1\r\n", "the theme has more lines than"},
        {"A=1\r\nB=2\r\nC=3\r\n", "has more lines than the theme (2)"},
    };
    for (const Case& c : cases) {
        WriteBytes(src / "Theme.Dat", c.definition);
        ToolResult r = Tool({"verify", S(temp / "t.thm"), S(src)});
        EXPECT_EQ(r.status, c.finding.empty() ? kExitGood : kExitProblems) << r.err;
        if (!c.finding.empty()) {
            EXPECT_NE(r.err.find(c.finding), std::string::npos) << r.err;
        }
    }
    // A missing definition file is an input error, kExitFailure, not a difference.
    fs::remove(src / "Theme.Dat");
    ToolResult r = Tool({"verify", S(temp / "t.thm"), S(src)});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(r.err.find("Theme.Dat: File not found"), std::string::npos) << r.err;
}

// A packed path that is absolute or climbs out with ".." is refused; the rest is written.
TEST(ThemeTool, ExtractRefusesPathsLeavingTheFolder) {
    TempDir temp;
    // The source sits one level down, so the "../" files land in temp/a, still inside the
    // temporary folder.
    const fs::path src = temp / "a" / "src";
    const fs::path absolute = temp / "abs.bmp";
    WriteFixture(src, {"",
                       "Abs=" + S(absolute) +
                           "\r\nUp=../up.bmp\r\nDeep=sub/../../deep.wav\r\n"
                           "Ok=ok.bmp\r\nDot=./sub/./dot.gif\r\n",
                       {{"ok.bmp", "fine"},
                        {"sub/dot.gif", "dot"},
                        {"../up.bmp", "up"},
                        {"../deep.wav", "deep"}}});
    // The climbing and absolute files exist only so the compile packs them; they are removed
    // before extract so that any rewrite of them would show.
    WriteBytes(absolute, "abs");
    CompileIn(src, temp / "t.thm");
    fs::remove(absolute);
    fs::remove(temp / "a" / "up.bmp");
    fs::remove(temp / "a" / "deep.wav");
    // Everything under the temporary folder is recorded before extract; once the files extract
    // wrote under out are taken away, the rest must be unchanged.
    const auto before = FilesUnder(temp.Path());

    const fs::path out = temp / "a" / "out";
    ToolResult r = Tool({"extract", S(temp / "t.thm"), S(out)});
    EXPECT_EQ(r.status, kExitProblems);
    EXPECT_NE(r.err.find("Abs=" + S(absolute) + ": refused: the media path is absolute"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Up=../up.bmp: refused: the media path climbs out"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Deep=sub/../../deep.wav: refused"), std::string::npos) << r.err;

    // "./sub/./dot.gif" is written as sub/dot.gif, and the refused entries write nothing.
    EXPECT_EQ(FilesUnder(out),
              (std::map<std::string, std::string>{{"Theme.Dat", ReadBytes(src / "Theme.Dat")},
                                                  {"ok.bmp", "fine"},
                                                  {"sub/dot.gif", "dot"}}));
    auto after = FilesUnder(temp.Path());
    for (const auto& [path, bytes] : FilesUnder(out))
        after.erase(fs::relative(out / path, temp.Path()).string());
    EXPECT_EQ(after, before);
}

// Links already inside the folder are not followed out of it, as a folder or as the file.
TEST(ThemeTool, ExtractFollowsNoLinkOutOfTheFolder) {
    TempDir temp;
    const fs::path src = temp / "src";
    WriteFixture(src, {"",
                       "Via=sub/a.bmp\r\nAs=b.bmp\r\nOk=c.bmp\r\n",
                       {{"sub/a.bmp", "a"}, {"b.bmp", "b"}, {"c.bmp", "c"}}});
    CompileIn(src, temp / "t.thm");
    const fs::path out = temp / "out";
    const fs::path outside = temp / "outside";
    fs::create_directories(out);
    fs::create_directories(outside);
    // Both links exist before extract: sub points at the outside folder, and b.bmp points at a
    // file there that does not exist.
    fs::create_directory_symlink(outside, out / "sub");
    fs::create_symlink(outside / "b.bmp", out / "b.bmp");

    ToolResult r = Tool({"extract", S(temp / "t.thm"), S(out)});
    EXPECT_EQ(r.status, kExitProblems);
    EXPECT_NE(r.err.find("sub/a.bmp"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("b.bmp"), std::string::npos) << r.err;
    // An empty outside folder shows that neither link was written through.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(ReadBytes(out / "c.bmp"), "c");
    EXPECT_TRUE(fs::is_symlink(out / "b.bmp"));
}

// A file inside the folder that has a hard link outside it is not written through, and a FIFO
// neither blocks the tool nor is written.
TEST(ThemeTool, ExtractLeavesHardLinksAndFifosAlone) {
    TempDir temp;
    WriteFixture(temp / "src", {"",
                                "A=a.bmp\r\nB=b.bmp\r\nC=c.bmp\r\n",
                                {{"a.bmp", "new"}, {"b.bmp", "b"}, {"c.bmp", "c"}}});
    CompileIn(temp / "src", temp / "t.thm");
    const fs::path out = temp / "out";
    fs::create_directories(out);
    WriteBytes(temp / "precious", "keep me");
    // out/a.bmp shares its data with precious, so writing it would change precious too.
    fs::create_hard_link(temp / "precious", out / "a.bmp");
    // Opening a FIFO for writing with no reader would block, so the tool must not open it that
    // way.
    ASSERT_EQ(::mkfifo((out / "c.bmp").c_str(), 0644), 0);

    ToolResult r = Tool({"extract", S(temp / "t.thm"), S(out)});
    EXPECT_EQ(r.status, kExitProblems);
    EXPECT_NE(r.err.find("a.bmp: refused: the file has other hard links"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("c.bmp: "), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(temp / "precious"), "keep me");
    EXPECT_EQ(ReadBytes(out / "b.bmp"), "b");
    EXPECT_TRUE(fs::is_fifo(out / "c.bmp"));
}

// A regular file given as the output folder is an input error, and the file keeps its bytes.
TEST(ThemeTool, ExtractIntoAFileFails) {
    TempDir temp;
    WriteFixture(temp / "src", {"", "A=a.bmp\r\n", {{"a.bmp", "a"}}});
    CompileIn(temp / "src", temp / "t.thm");
    WriteBytes(temp / "plain", "not a folder");
    ToolResult r = Tool({"extract", S(temp / "t.thm"), S(temp / "plain")});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(ReadBytes(temp / "plain"), "not a folder");
}

} // namespace
