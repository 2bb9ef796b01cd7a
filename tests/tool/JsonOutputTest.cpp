// SPDX-License-Identifier: MIT
#include "JsonOutput.h"
#include "ReaderSupport.h"

#include "ThemeTool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using nlohmann::json;

std::string S(const fs::path& path) {
    return path.string();
}

// The output read back by a strict parser: one object on one line, valid UTF-8.
json Parsed(const std::string& out) {
    // The first newline must be the last byte, so the output is one line, and json::parse throws,
    // failing the test, on text that is not well-formed JSON.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    return json::parse(out);
}

// The raw bytes handed to JsonText and the UTF-8 text it is expected to give for them.
struct TextCase {
    const char* what;
    std::string bytes;
    std::string text;
};

// UTF-8 stays as it is; any other byte is the character of its Latin-1 code point.
TEST(JsonText, KeepsUtf8AndReadsOtherBytesAsLatin1) {
    // Each byte outside a complete, valid UTF-8 sequence becomes its own Latin-1 character. In
    // "\xE2\x82.", E2 opens a three-byte sequence but '.' is no continuation byte, so E2 becomes
    // C3 A2, 82 becomes C2 82, and '.' stays.
    const std::vector<TextCase> cases = {
        {"ascii", "A=a.bmp", "A=a.bmp"},
        {"control bytes, escaped by the writer", std::string("\0\x1b\r\n", 4),
         std::string("\0\x1b\r\n", 4)},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
        {"the highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"Latin-1 e acute", "caf\xE9", "caf\xC3\xA9"},
        {"a lone continuation byte", "\x80", "\xC2\x80"},
        {"a sequence cut short", "\xE2\x82.", "\xC3\xA2\xC2\x82."},
        {"a sequence cut by the end", "x\xF0\x9F\x8E", "x\xC3\xB0\xC2\x9F\xC2\x8E"},
        {"an overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"an overlong three-byte form", "\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        {"bytes never in UTF-8", "\xFE\xFF", "\xC3\xBE\xC3\xBF"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonText(c.bytes), c.text);
        // The writer takes it, and a parser gives the same text back.
        std::string written = json(JsonText(c.bytes)).dump();
        EXPECT_EQ(json::parse(written).get<std::string>(), c.text);
    }
}

TEST(ThemeToolJson, ListGivesEntriesLinesAndOffsets) {
    ScratchDir temp(ScratchDir::kStay);
    // One line in Latin-1, one in UTF-8, and one holding a newline and an escape sequence, used
    // both as packed entries and as definition lines.
    const std::string latin1 = "A=\xE9t\xE9.bmp";
    const std::string utf8 = "B=caf\xC3\xA9.wav";
    const std::string control = "C=x\n\x1b[2J.gif";
    WriteBytes(temp / "t.thm", HandMadeTheme({{latin1, "x"}, {utf8, "yz"}, {control, ""}},
                                             {latin1, "plain text", utf8, control}));
    ToolResult r = Tool({"list", "--format=json", S(temp / "t.thm")});
    ASSERT_EQ(r.status, kExitGood) << r.err;
    EXPECT_EQ(r.err, "");
    // No raw control byte reaches the output, whatever the names hold.
    EXPECT_EQ(r.out.find_first_of("\r\x1b"), std::string::npos) << r.out;
    json list = Parsed(r.out);

    ToolResult text = Tool({"list", S(temp / "t.thm")});
    const std::string latin1Text = "A=\xC3\xA9t\xC3\xA9.bmp";
    // The expected offsets step by size plus 4: 8 + 1 + 4 = 13, then 13 + 2 + 4 = 19.
    auto entry = [](const std::string& line, int offset, int size) {
        return json{{"line", line}, {"offset", offset}, {"size", size}};
    };
    // Only the Latin-1 line changes, re-encoded as UTF-8; the UTF-8 and control lines come back as
    // written once parsed.
    EXPECT_EQ(list["entries"],
              json({entry(latin1Text, 8, 1), entry(utf8, 13, 2), entry(control, 19, 0)}));
    EXPECT_EQ(list["lines"], json({latin1Text, "plain text", utf8, control}));
    // The same offsets as the text listing.
    EXPECT_NE(text.out.find("IndexStart " + std::to_string(list["indexStart"].get<int>()) +
                            "\nThemeStart " + std::to_string(list["themeStart"].get<int>()) +
                            "\n8\t1\t"),
              std::string::npos)
        << text.out;
    EXPECT_FALSE(list.contains("problem"));

    // "--format json" and a later "--format=text" are read as getopt would.
    EXPECT_EQ(Tool({"list", "--format", "json", S(temp / "t.thm")}).out, r.out);
    EXPECT_EQ(Tool({"list", "--format=json", "--format=text", S(temp / "t.thm")}).out, text.out);
}

TEST(ThemeToolJson, ListOfABrokenFileNamesTheProblem) {
    ScratchDir temp(ScratchDir::kStay);
    std::string theme = HandMadeTheme({{"A=a.bmp", "abc"}}, {"A=a.bmp", "second line"});
    // Cutting the last 3 bytes breaks the file, but the list still holds the one entry and the
    // first definition line read before the break.
    WriteBytes(temp / "cut.thm", theme.substr(0, theme.size() - 3));
    ToolResult r = Tool({"list", "--format=json", S(temp / "cut.thm")});
    EXPECT_EQ(r.status, kExitProblems);
    json list = Parsed(r.out);
    EXPECT_EQ(list["entries"].size(), 1u);
    EXPECT_EQ(list["lines"], json({"A=a.bmp"}));
    ASSERT_TRUE(list.contains("problem")) << r.out;
    EXPECT_GT(list["problem"]["offset"].get<std::int64_t>(), 0);
    // The offset on stderr must match the one in the JSON problem.
    EXPECT_NE(r.err.find("not a theme file: offset " +
                         std::to_string(list["problem"]["offset"].get<std::int64_t>())),
              std::string::npos)
        << r.err;
}

TEST(ThemeToolJson, VerifyGivesEachFindingWithItsFile) {
    ScratchDir temp(ScratchDir::kStay);
    const fs::path src = temp / "src";
    // Edit names a Latin-1 file, and New names a file absent at compile time. That gives 3 packed
    // files but 4 definition lines in the first, clean verify.
    WriteFixture(src, {"",
                       "Same=same.bmp\r\nEdit=\xE9\x64it.bmp\r\nGone=gone.gif\r\nNew=new.jpg\r\n",
                       {{"same.bmp", "unchanged"}, {"\xE9\x64it.bmp", "0123"}, {"gone.gif", "x"}}});
    CompileIn(src, temp / "t.thm");
    const std::string theme = S(temp / "t.thm");

    ToolResult good = Tool({"verify", "--format=json", theme, S(src)});
    EXPECT_EQ(good.status, kExitGood) << good.err;
    EXPECT_EQ(Parsed(good.out), (json{{"theme", theme},
                                      {"folder", S(src)},
                                      {"good", true},
                                      {"packedFiles", 3},
                                      {"definitionLines", 4},
                                      {"findings", json::array()}}));

    // One file changed, one removed and one added give three findings, in definition order, each
    // with its kind, line, path and a text joining line and path.
    WriteBytes(src / "\xE9\x64it.bmp", "0124");
    fs::remove(src / "gone.gif");
    WriteBytes(src / "new.jpg", "hello");
    ToolResult r = Tool({"verify", "--format=json", theme, S(src)});
    EXPECT_EQ(r.status, kExitProblems);
    EXPECT_EQ(r.err, "");
    json result = Parsed(r.out);
    EXPECT_EQ(result["good"], false);
    const std::string edit = "Edit=\xC3\xA9\x64it.bmp";
    auto file = [](const char* kind, const std::string& line, const std::string& path) {
        return json{
            {"kind", kind}, {"text", line + " (" + path + ")"}, {"line", line}, {"path", path}};
    };
    // The path is built by hand because the JSON gives the Latin-1 byte in the file name as UTF-8,
    // not as the byte on disk.
    EXPECT_EQ(result["findings"], json({file("changed", edit, S(src) + "/\xC3\xA9\x64it.bmp"),
                                        file("vanished", "Gone=gone.gif", S(src / "gone.gif")),
                                        file("added", "New=new.jpg", S(src / "new.jpg"))}))
        << result.dump(2);
}

TEST(ThemeToolJson, VerifyOfABrokenLayoutIsOneFinding) {
    ScratchDir temp(ScratchDir::kStay);
    // Three bytes cannot hold a theme layout, so verify gives a single layout finding at offset 0
    // even with no folder given.
    WriteBytes(temp / "bad.thm", "abc");
    ToolResult r = Tool({"verify", "--format=json", S(temp / "bad.thm")});
    EXPECT_EQ(r.status, kExitProblems);
    json result = Parsed(r.out);
    EXPECT_EQ(result["good"], false);
    ASSERT_EQ(result["findings"].size(), 1u) << r.out;
    EXPECT_EQ(result["findings"][0]["kind"], "layout");
    EXPECT_EQ(result["findings"][0]["offset"], 0);
    EXPECT_NE(r.err.find("not a theme file"), std::string::npos) << r.err;
}

TEST(ThemeToolJson, UnknownOrMissingFormatIsAUsageError) {
    // The four cases are an unknown value after "=", an unknown value as a separate argument,
    // --format with no value at the end, and an empty value. Each must fail with a usage hint for
    // the subcommand and print nothing on stdout.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", "--format=xml", "t.thm"},
          {"verify", "--format", "yaml", "t.thm"},
          {"list", "t.thm", "--format"},
          {"verify", "--format=", "t.thm"}}) {
        ToolResult r = Tool(args);
        EXPECT_EQ(r.status, kExitFailure) << args[1];
        EXPECT_NE(r.err.find("format"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'themetool " + args[0] + " --help'"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
