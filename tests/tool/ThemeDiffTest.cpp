// SPDX-License-Identifier: MIT
// Comparing themes: textconv's text, through a real git too, and diff.

#include "ReaderSupport.h"
#include "ThemeTool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string S(const fs::path& path) {
    return path.string();
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `command` through the shell and gives what it printed, both streams; its status in
// `status`.
std::string Shell(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return "popen failed";
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    int result = ::pclose(pipe);
    if (status)
        *status = result;
    return output;
}

// The XXH3 128-bit digest of no bytes, as xxhsum -H2 prints it.
constexpr char kEmptyDigest[] = "99aa06d3014798d86001c324468d497f";

TEST(Textconv, OneLinePerDefinitionLineWithEachPackedFilesSizeAndDigest) {
    ScratchDir temp(ScratchDir::kStay);
    // A packed file no line stands for is made by hand: a compile never writes one.
    WriteBytes(temp / "t.thm",
               HandMadeTheme({{"Empty=e.wav", ""}, {"Odd=o.bmp", ""}},
                             {"Empty=e.wav", "Gone=g.gif", "plain\ttext", "", "caf\xc3\xa9"}));
    ToolResult r = Tool({"textconv", S(temp / "t.thm")});
    EXPECT_EQ(r.status, kExitGood) << r.err;
    EXPECT_EQ(r.out, std::string("Empty=e.wav\tpacked 0 bytes xxh3 ") + kEmptyDigest +
                         "\n"
                         "Gone=g.gif\tloaded from disk at runtime\n"
                         "plain\\ttext\n"
                         "\n"
                         "caf\xc3\xa9\n"
                         "packed without a line: Odd=o.bmp\tpacked 0 bytes xxh3 " +
                         kEmptyDigest + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(Textconv, TextDependsOnTheBytesAloneAndNamesTheChangedEntry) {
    ScratchDir temp(ScratchDir::kStay);
    const fs::path src = temp / "src";
    WriteFixture(src, {"", "A=a.bmp\r\nB=b.wav\r\n", {{"a.bmp", "first"}, {"b.wav", "same"}}});
    CompileIn(src, temp / "one.thm");
    CompileIn(src, temp / "two.thm");
    WriteBytes(src / "a.bmp", "firsT");
    CompileIn(src, temp / "three.thm");
    ToolResult one = Tool({"textconv", S(temp / "one.thm")});
    ToolResult two = Tool({"textconv", S(temp / "two.thm")});
    ToolResult three = Tool({"textconv", S(temp / "three.thm")});
    ASSERT_EQ(one.status, kExitGood) << one.err;
    EXPECT_EQ(one.out, two.out);
    // Same size, one byte changed: only the digest of that line tells.
    const size_t firstBreak = one.out.find('\n');
    EXPECT_NE(one.out.substr(0, firstBreak), three.out.substr(0, firstBreak));
    EXPECT_EQ(one.out.substr(0, one.out.find('\t')), "A=a.bmp");
    EXPECT_EQ(one.out.substr(firstBreak), three.out.substr(firstBreak));
}

TEST(Textconv, TroubleAndFilesThatAreNoThemes) {
    ScratchDir temp(ScratchDir::kStay);
    WriteBytes(temp / "short.thm", "abc");
    ToolResult missing = Tool({"textconv", S(temp / "missing.thm")});
    EXPECT_EQ(missing.status, kExitFailure);
    EXPECT_NE(missing.err.find("missing.thm: File not found"), std::string::npos) << missing.err;
    EXPECT_EQ(Tool({"textconv"}).status, kExitFailure);
    EXPECT_EQ(Tool({"textconv", "a", "b"}).status, kExitFailure);
    // git would give up on the whole diff at a failed textconv: a broken file is still text.
    ToolResult broken = Tool({"textconv", S(temp / "short.thm")});
    EXPECT_EQ(broken.status, kExitGood) << broken.err;
    EXPECT_NE(broken.out.find("not a theme file: offset 0: the file has 3 bytes"),
              std::string::npos)
        << broken.out;
    EXPECT_NE(broken.out.find("whole file\tpacked 3 bytes xxh3 "), std::string::npos) << broken.out;
}

// git diff through the driver the README sets up, in a repository and a home of the test's own.
TEST(Textconv, GitDiffNamesTheChangedEntryAndNotAnUnchangedOne) {
    if (Shell("git --version").rfind("git version", 0) != 0)
        GTEST_SKIP() << "git is not installed";
    ScratchDir temp(ScratchDir::kStay);
    const fs::path src = temp / "src";
    const fs::path repo = temp / "repo";
    fs::create_directories(repo);
    fs::create_directories(temp / "home");
    WriteBytes(temp / "home" / ".gitconfig", "");
    const std::string git = "env -u GIT_DIR -u GIT_WORK_TREE HOME=" + Quoted(S(temp / "home")) +
                            " GIT_CONFIG_GLOBAL=" + Quoted(S(temp / "home" / ".gitconfig")) +
                            " GIT_CONFIG_NOSYSTEM=1 git -C " + Quoted(S(repo)) + ' ';
    WriteFixture(src, {"",
                       "Changed=changed.bmp\r\nSame=same.wav\r\nTitle=Dark\r\n",
                       {{"changed.bmp", "before"}, {"same.wav", "unchanged"}}});
    CompileIn(src, repo / "theme.thm");
    WriteBytes(repo / ".gitattributes", "*.thm diff=theme\n");
    int status = -1;
    std::string setup =
        Shell(git + "init -q && " + git + "config user.name Test && " + git +
                  "config user.email test@example.org && " + git + "config diff.theme.textconv " +
                  Quoted(std::string(THEMETOOL_PATH) + " textconv") + " && " + git +
                  "config diff.theme.cachetextconv true && " + git + "add -A && " + git +
                  "commit -q -m first",
              &status);
    ASSERT_EQ(status, 0) << setup;

    WriteBytes(src / "changed.bmp", "after!");
    CompileIn(src, repo / "theme.thm");
    const std::string diff = Shell(git + "diff", &status);
    ASSERT_EQ(status, 0) << diff;
    EXPECT_NE(diff.find("\n-Changed=changed.bmp\tpacked 6 bytes xxh3 "), std::string::npos) << diff;
    EXPECT_NE(diff.find("\n+Changed=changed.bmp\tpacked 6 bytes xxh3 "), std::string::npos) << diff;
    EXPECT_EQ(diff.find("Binary files"), std::string::npos) << diff;
    for (const char* unchanged : {"-Same=", "+Same=", "-Title", "+Title"})
        EXPECT_EQ(diff.find(std::string("\n") + unchanged), std::string::npos) << unchanged << "\n"
                                                                               << diff;

    // Once committed, git log -p shows the same through the cached text.
    Shell(git + "commit -q -a -m second", &status);
    ASSERT_EQ(status, 0);
    for (int run = 0; run < 2; ++run) {
        const std::string log = Shell(git + "log -p -1 --format=%s", &status);
        ASSERT_EQ(status, 0) << log;
        EXPECT_NE(log.find("\n+Changed=changed.bmp\tpacked 6 bytes"), std::string::npos) << log;
        EXPECT_EQ(log.find("\n+Same="), std::string::npos) << log;
    }
}

} // namespace
