// SPDX-License-Identifier: MIT
#include "MediaLine.h"

#include <gtest/gtest.h>

namespace {

// A line, whether it counts as media, and the path taken from it.
struct LineCase {
    const char* line;
    bool media;
    const char* path;
};

// The extension is looked for in the whole line, case-folded for ASCII only; the path is
// everything after the first '=', spaces kept, or the whole line when there is none.
const LineCase kLineCases[] = {
    {"Key1=back.bmp", true, "back.bmp"},
    {"Snd=a.WAV", true, "a.WAV"},
    {"photo.jpeg", true, "photo.jpeg"},
    {"Pic=Photo.Gif", true, "Photo.Gif"},
    {"x=y.JpG", true, "y.JpG"},
    {"Logo=logo.bmp.txt", true, "logo.bmp.txt"},
    {"Key.gif=plain", true, "plain"},
    {"K=a=b.bmp", true, "a=b.bmp"},
    {"K = x.wav", true, " x.wav"},
    {"K=x.wa v", false, "x.wa v"},
    {"K=bmp", false, "bmp"},
    {"K=x.jpe", false, "x.jpe"},
    {"K=x.", false, "x."},
    {"", false, ""},
    {"Key3=plain text", false, "plain text"},
    {"K=..bmp", true, "..bmp"},
    {"K=a\xe2.BMP", true, "a\xe2.BMP"},
    // Only a to z are folded: a Latin-1 letter does not stand for an ASCII one.
    {"K=x.\xc7IF", false, "x.\xc7IF"},
};

TEST(MediaLine, TellsMediaLinesAndTheirPaths) {
    for (const LineCase& c : kLineCases) {
        EXPECT_EQ(IsMediaLine(c.line), c.media) << c.line;
        EXPECT_EQ(MediaPath(c.line), c.path) << c.line;
    }
}

// A lone LF is no break here, so ".wav" in the middle still counts and the path runs to the end.
TEST(MediaLine, FindsTheTextAcrossLfInOneLongLine) {
    std::string line = "A=one\nB=two.wav\nC=three";
    EXPECT_TRUE(IsMediaLine(line));
    EXPECT_EQ(MediaPath(line), "one\nB=two.wav\nC=three");
}

} // namespace
