// SPDX-License-Identifier: MIT
// themetool extract THEME DIR, then themetool compile -C DIR OUT, gives back THEME byte for byte.

#include "ReaderSupport.h"
#include "ThemeTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string S(const fs::path& path) {
    return path.string();
}

// Extracts `theme` into a fresh folder and compiles that folder; the theme compiled.
std::string ExtractAndCompile(const fs::path& theme, const fs::path& work) {
    const fs::path folder = work / "extracted";
    const fs::path again = work / "again.thm";
    ToolResult extract = Tool({"extract", S(theme), S(folder)});
    EXPECT_EQ(extract.status, kExitGood) << extract.err;
    ToolResult compile = Tool({"compile", "--quiet", "-C", S(folder), S(again)});
    EXPECT_EQ(compile.status, kExitGood) << compile.err;
    return fs::exists(again) ? ReadFile(again) : std::string();
}

// The reader's corpus themes whose layout and index verify finds good: themes a compile could
// have written.
TEST(RoundTrip, ValidThemesOfTheReadersCorpusComeBackByteForByte) {
    std::vector<fs::path> themes;
    for (const auto& entry : fs::directory_iterator(THEME_READER_CORPUS))
        if (Tool({"verify", S(entry.path())}).status == kExitGood)
            themes.push_back(entry.path());
    std::sort(themes.begin(), themes.end());
    ASSERT_FALSE(themes.empty());
    for (const fs::path& theme : themes) {
        SCOPED_TRACE(S(theme.filename()));
        ScratchDir work(ScratchDir::kStay);
        EXPECT_EQ(ExtractAndCompile(theme, work.Path()), ReadFile(theme));
    }
}

// Each made folder is compiled once; its theme must survive extract and compile unchanged.
TEST(RoundTrip, MadeThemesComeBackByteForByte) {
    const std::string high = "\xe9t\xe9\xff\x80";
    const std::vector<ThemeFixture> fixtures = {
        {"CR LF", "A=a.bmp\r\nB=b.wav\r\n", {{"a.bmp", "a"}, {"b.wav", "b"}}},
        {"CR alone", "A=a.bmp\rB=b.wav\rplain\r", {{"a.bmp", "a"}, {"b.wav", "b"}}},
        {"CR CR LF and empty lines", "A=a.bmp\r\r\n\r\n\r\rplain\r\n", {{"a.bmp", "a"}}},
        {"LF inside lines", "A=a.bmp\nstill A\r\n\nB=b.gif\r\n", {{"b.gif", "b"}}},
        {"no break after the last line", "A=a.bmp\r\nlast=l.jpg", {{"a.bmp", "a"}, {"l.jpg", "l"}}},
        {"Ctrl-Z ends the text",
         "A=a.bmp\r\n\x1a"
         "B=b.bmp\r\n",
         {{"a.bmp", "a"}, {"b.bmp", "b"}}},
        {"missing media",
         "Here=here.bmp\r\nGone=gone.wav\r\nAlso=gone/too.jpeg\r\n",
         {{"here.bmp", "h"}}},
        {"duplicates", "A=dup.gif\r\nA=dup.gif\r\nB=dup.gif\r\nA=dup.gif\r\n", {{"dup.gif", "d"}}},
        {"subfolders",
         "Deep=a/b/c/deep.BMP\r\nSide=a/side.wav\r\nDot=./a/./b/dot.jpg\r\n",
         {{"a/b/c/deep.BMP", "deep"}, {"a/side.wav", "side"}, {"a/b/dot.jpg", "dot"}}},
        {"bytes above 0x7F",
         "N" + high + "=" + high + ".bmp\r\nT=" + high + "\r\n",
         {{high + ".bmp", high + std::string(70000, '\xfe')}}},
        {"zero-byte and large files",
         "Z=zero.wav\r\nL=large.bmp\r\n",
         {{"zero.wav", ""}, {"large.bmp", std::string(3 * 1024 * 1024 + 5, '\x5a')}}},
        {"empty definition", "", {}},
    };
    for (const ThemeFixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        ScratchDir work(ScratchDir::kStay);
        WriteFixture(work / "src", fixture);
        CompileIn(work / "src", work / "theme.thm");
        EXPECT_EQ(ExtractAndCompile(work / "theme.thm", work.Path()), ReadFile(work / "theme.thm"));
    }
}

} // namespace
