// SPDX-License-Identifier: MIT
// The comparison of two themes as a front end gets it: runs of lines and entry differences.

#include "ThemeComparison.h"
#include "BufferThemeSource.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using testsupport::HandMadeTheme;
using testsupport::PackedFiles;

// bytes_ is declared before reader, so it is built first and the reader is made over the moved-in
// string, not over the parameter; problem holds what Read returned, empty when the theme was read
// without fault.
struct Side {
    explicit Side(std::string bytes)
        : bytes_(std::move(bytes)), reader(testsupport::ReaderOverBytes(bytes_)) {
        problem = theme.Read(reader);
    }
    std::string bytes_;
    ThemeReader reader;
    ComparedTheme theme;
    std::optional<ThemeProblem> problem;
};

// (oldStart, oldCount, newStart, newCount)
using Edit = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;

// Flattens the line edits into tuples so one EXPECT_EQ can compare the whole script.
std::vector<Edit> Edits(const ThemeDifferences& differences) {
    std::vector<Edit> edits;
    for (const LineEdit& edit : differences.lineEdits)
        edits.emplace_back(edit.oldStart, edit.oldCount, edit.newStart, edit.newCount);
    return edits;
}

TEST(ThemeComparison, RunsOfLinesAndEntriesWithTheirLinesInBoth) {
    const PackedFiles oldPacked = {{"A=a.bmp", "aaa"}, {"B=b.wav", "bbb"}, {"D=d.gif", "d"}};
    const PackedFiles newPacked = {{"A=a.bmp", "AAA"}, {"C=c.jpg", "c"}, {"D=d.gif", "d"}};
    Side older(HandMadeTheme(oldPacked, {"Title", "A=a.bmp", "B=b.wav", "C=c.jpg", "D=d.gif"}));
    Side newer(HandMadeTheme(newPacked, {"A=a.bmp", "B=b.wav", "C=c.jpg", "D=d.gif", "End"}));
    ASSERT_FALSE(older.problem);
    ASSERT_FALSE(newer.problem);
    const ThemeDifferences differences = CompareThemes(older.theme, newer.theme);
    EXPECT_EQ(Edits(differences), (std::vector<Edit>{{0, 1, 0, 0}, {5, 0, 4, 1}}));
    // D has the same bytes on both sides, so only A, B and C differ.
    ASSERT_EQ(differences.entries.size(), 3u);
    struct Expected {
        EntryDifference::Kind kind;
        std::string line;
        std::int64_t oldLine, newLine;
    };
    // A is packed on both sides with aaa against AAA; B only in the old theme, C only in the new;
    // the line numbers are each line's place on either side.
    const std::vector<Expected> expected = {
        {EntryDifference::Kind::BytesChanged, "A=a.bmp", 1, 0},
        {EntryDifference::Kind::PackedInOld, "B=b.wav", 2, 1},
        {EntryDifference::Kind::PackedInNew, "C=c.jpg", 3, 2},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        const EntryDifference& entry = differences.entries[i];
        SCOPED_TRACE(entry.line);
        EXPECT_EQ(entry.kind, expected[i].kind);
        EXPECT_EQ(entry.line, expected[i].line);
        EXPECT_EQ(entry.oldLine, expected[i].oldLine);
        EXPECT_EQ(entry.newLine, expected[i].newLine);
        // A side's file is present unless the entry is packed only on the other side.
        EXPECT_EQ(entry.oldFile.has_value(), entry.kind != EntryDifference::Kind::PackedInNew);
        EXPECT_EQ(entry.newFile.has_value(), entry.kind != EntryDifference::Kind::PackedInOld);
    }
    // "aaa" is 3 bytes.
    EXPECT_EQ(differences.entries[0].oldContent.size, 3);
    EXPECT_NE(differences.entries[0].oldContent, differences.entries[0].newContent);
    EXPECT_EQ(older.theme.LineText(0), "Title");

    // A theme compared with itself has no edits and no entry differences.
    const ThemeDifferences none = CompareThemes(older.theme, older.theme);
    EXPECT_TRUE(none.Same());
}

// Past the bound on edits, the lines between the common start and end are one run, still a
// correct edit script.
TEST(ThemeComparison, ManyDifferingLinesAreOneRunBetweenTheCommonEnds) {
    // 3000 differing lines between a shared "first" and "last", more than the bound on edits
    // allows.
    std::vector<std::string> before = {"first"}, after = {"first"};
    for (int n = 0; n < 3000; ++n) {
        before.push_back("old " + std::to_string(n));
        after.push_back("new " + std::to_string(n));
    }
    before.push_back("last");
    after.push_back("last");
    Side older(HandMadeTheme({}, before));
    Side newer(HandMadeTheme({}, after));
    const ThemeDifferences differences = CompareThemes(older.theme, newer.theme);
    EXPECT_EQ(Edits(differences), (std::vector<Edit>{{1, 3000, 1, 3000}}));
}

} // namespace
