// SPDX-License-Identifier: MIT
// The rows a viewer reads at random against what one walk of the reader tells in order.
#include "ReaderSupport.h"

#include "BufferThemeSource.h"
#include "MediaLine.h"
#include "ThemeIndex.h"
#include "ThemeReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

using testsupport::PackedFiles;

struct Expected {
    std::string text;
    LineKind kind;
    std::optional<std::string> content;
};

// The rows as the format says they are, worked out from one in-order walk.
class Expectation : public ThemeVisitor {
public:
    explicit Expectation(ThemeReader& reader) : reader_(reader) {}
    void OnPackedFile(const PackedFile& file) override {
        std::string content;
        reader_.ReadContent(file, [&](std::string_view chunk) { content += chunk; });
        packed_.push_back({std::string(PackedLine(reader_.ReadText(file.name))), content});
    }
    void OnDefinitionLine(const TextRef& text) override {
        std::string line = reader_.ReadText(text);
        if (IsMediaLine(line) && next_ < packed_.size() && packed_[next_].first == line) {
            rows.push_back({line, LineKind::Packed, packed_[next_++].second});
            return;
        }
        rows.push_back({line, IsMediaLine(line) ? LineKind::LoadedAtRuntime : LineKind::Plain, {}});
    }
    void Finish() {
        for (; next_ < packed_.size(); ++next_)
            rows.push_back({packed_[next_].first, LineKind::PackedOnly, packed_[next_].second});
    }
    std::vector<Expected> rows;

private:
    ThemeReader& reader_;
    std::vector<std::pair<std::string, std::string>> packed_;
    size_t next_ = 0;
};

std::vector<Expected> ExpectedRows(const std::string& theme) {
    ThemeReader reader = testsupport::ReaderOverBytes(theme);
    Expectation expectation(reader);
    EXPECT_FALSE(reader.Walk(expectation));
    expectation.Finish();
    return expectation.rows;
}

void ExpectRow(ThemeRows& rows, ThemeReader& reader, const std::vector<Expected>& expected,
               std::int64_t row) {
    SCOPED_TRACE("row " + std::to_string(row));
    ThemeRow got = rows.Row(row);
    const Expected& want = expected[static_cast<size_t>(row)];
    EXPECT_EQ(got.row, row);
    EXPECT_EQ(reader.ReadText(got.text), want.text);
    EXPECT_EQ(got.kind, want.kind);
    ASSERT_EQ(got.packed.has_value(), want.content.has_value());
    if (got.packed) {
        std::string content;
        reader.ReadContent(*got.packed, [&](std::string_view chunk) { content += chunk; });
        EXPECT_EQ(content, *want.content);
    }
}

// Many more lines than the index keeps offsets for, of every kind: packed, missing, plain, the
// same media line packed twice, a media line packed once but standing twice, and index entries
// that no line stands for.
std::string LargeTheme() {
    PackedFiles packed;
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
        case 0:
            lines.push_back("Image" + n + "=pics/" + n + ".bmp");
            packed.push_back({lines.back(), "content " + n});
            break;
        case 1:
            lines.push_back("Gone" + n + "=gone.wav");
            break;
        case 2:
            lines.push_back("Plain" + n + "=text " + n);
            break;
        case 3:
            // Packed twice: two blocks of the same line.
            lines.push_back("Twice=twice.gif");
            packed.push_back({lines.back(), "twice " + n});
            lines.push_back("Twice=twice.gif");
            packed.push_back({lines.back(), "again " + n});
            break;
        case 4:
            lines.push_back(std::string(i, 'x') + ".jpg");
            break;
        }
    }
    for (int i = 0; i < 300; ++i)
        packed.push_back({"Stray" + std::to_string(i) + "=stray.wav", std::string(i, 's')});
    return HandMadeTheme(packed, lines);
}

TEST(ThemeIndex, RowsReadAtRandomAreTheRowsOfAnInOrderWalk) {
    const std::string theme = LargeTheme();
    const std::vector<Expected> expected = ExpectedRows(theme);
    ThemeReader reader = testsupport::ReaderOverBytes(theme);
    ThemeIndex index;
    ASSERT_FALSE(index.Build(reader));
    EXPECT_EQ(index.Lines(), 1200);
    EXPECT_EQ(index.PackedFiles(), 200 + 400 + 300);
    ASSERT_EQ(index.Rows(), static_cast<std::int64_t>(expected.size()));

    ThemeRows rows(index, reader);
    // In order, backwards, and in jumps across the kept offsets and into the packed-only rows.
    for (std::int64_t row = 0; row < index.Rows(); ++row)
        ExpectRow(rows, reader, expected, row);
    for (std::int64_t row = index.Rows() - 1; row >= 0; row -= 7)
        ExpectRow(rows, reader, expected, row);
    for (std::int64_t row : {1199, 0, 256, 255, 511, 1200, 1499, 1201, 257, 1450, 3})
        ExpectRow(rows, reader, expected, row);
}

TEST(ThemeIndex, SmallThemesOfEveryShape) {
    const struct {
        const char* name;
        PackedFiles packed;
        std::vector<std::string> lines;
        std::vector<LineKind> kinds;
    } cases[] = {
        {"empty", {}, {}, {}},
        {"lines only", {}, {"a", "b.bmp"}, {LineKind::Plain, LineKind::LoadedAtRuntime}},
        {"packed only",
         {{"x.wav", "1"}, {"y.wav", ""}},
         {},
         {LineKind::PackedOnly, LineKind::PackedOnly}},
        // An index name that is a line, but not a media line, is not that line's.
        {"plain name",
         {{"Key=value", "1"}},
         {"Key=value"},
         {LineKind::Plain, LineKind::PackedOnly}},
        // Out of order: the first line's entry comes second, so only the second line matches.
        {"out of order",
         {{"b.bmp", "2"}, {"a.bmp", "1"}},
         {"a.bmp", "b.bmp"},
         {LineKind::LoadedAtRuntime, LineKind::Packed, LineKind::PackedOnly}},
        {"empty line and empty block",
         {{"e.gif", ""}},
         {"", "e.gif"},
         {LineKind::Plain, LineKind::Packed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string theme = HandMadeTheme(c.packed, c.lines);
        const std::vector<Expected> expected = ExpectedRows(theme);
        ThemeReader reader = testsupport::ReaderOverBytes(theme);
        ThemeIndex index;
        ASSERT_FALSE(index.Build(reader));
        ASSERT_EQ(index.Rows(), static_cast<std::int64_t>(c.kinds.size()));
        ThemeRows rows(index, reader);
        for (std::int64_t row = 0; row < index.Rows(); ++row) {
            EXPECT_EQ(rows.Row(row).kind, c.kinds[static_cast<size_t>(row)]);
            ExpectRow(rows, reader, expected, row);
        }
    }
}

TEST(ThemeIndex, ABrokenThemeGivesTheReadersProblemAndNoRows) {
    std::string theme = HandMadeTheme({{"a.bmp", "12345"}}, {"a.bmp", "b"});
    theme.resize(theme.size() - 1);
    ThemeReader reader = testsupport::ReaderOverBytes(theme);
    const auto expected = testsupport::ReaderOverBytes(theme).Check();
    ASSERT_TRUE(expected);
    ThemeIndex index;
    const auto problem = index.Build(reader);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->Describe(), expected->Describe());
    EXPECT_EQ(index.Rows(), 0);
}

// A line longer than a piece of the media-line test, with its extension across the pieces'
// border, and two long lines that differ only in their last byte.
TEST(ThemeIndex, LongLinesAreTestedAndComparedWhole) {
    std::string longMedia(16 * 1024 - 2, 'a');
    longMedia += ".wav";
    std::string packedLine = std::string(40000, 'k') + ".bmp";
    std::string otherLine = packedLine;
    otherLine.back() = 'P';
    const std::string theme =
        HandMadeTheme({{packedLine, "data"}}, {longMedia, otherLine, packedLine});
    ThemeReader reader = testsupport::ReaderOverBytes(theme);
    ThemeIndex index;
    ASSERT_FALSE(index.Build(reader));
    ThemeRows rows(index, reader);
    EXPECT_EQ(rows.Row(0).kind, LineKind::LoadedAtRuntime);
    EXPECT_EQ(rows.Row(1).kind, LineKind::LoadedAtRuntime);
    EXPECT_EQ(rows.Row(2).kind, LineKind::Packed);
    EXPECT_EQ(index.Rows(), 3);
}

// ".jpeg", the longest extension, at every place around the border of the first two pieces of
// the media-line test, and cut by it into each of its parts.
TEST(ThemeIndex, AJpegLineAcrossThePiecesBorderIsAMediaLine) {
    constexpr size_t kPiece = 16 * 1024;
    for (size_t at = kPiece - 8; at <= kPiece; ++at) {
        SCOPED_TRACE(".jpeg at " + std::to_string(at));
        const std::string theme = HandMadeTheme({}, {std::string(at, 'a') + ".jpeg"});
        ThemeReader reader = testsupport::ReaderOverBytes(theme);
        ThemeIndex index;
        ASSERT_FALSE(index.Build(reader));
        ASSERT_EQ(index.Rows(), 1);
        ThemeRows rows(index, reader);
        EXPECT_EQ(rows.Row(0).kind, LineKind::LoadedAtRuntime);
    }
}

// Building the index reads each byte about once, in large reads, however many lines look up
// their index entries: the cost of opening follows the file's size, not its lines.
TEST(ThemeIndex, BuildingReadsTheFileAboutOnceInLargeReads) {
    const struct {
        const char* name;
        int packed;         // packed media lines, each with its own picture
        size_t content;     // bytes of each picture
        int plainPerPacked; // plain lines after each packed one
        int packedOnly;     // index entries no line stands for
    } cases[] = {
        {"many small pictures and lines", 40000, 150, 1, 0},
        {"few large pictures between many lines", 40, 300000, 2000, 0},
        {"entries without lines", 20000, 60, 0, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackedFiles packed;
        std::vector<std::string> lines;
        for (int i = 0; i < c.packed; ++i) {
            const std::string n = std::to_string(i);
            lines.push_back("Picture" + n + "=pictures/p" + n + ".bmp");
            packed.push_back(
                {lines.back(), std::string(c.content, static_cast<char>('a' + i % 26))});
            for (int k = 0; k < c.plainPerPacked; ++k)
                lines.push_back("Text" + n + "_" + std::to_string(k) + "=some words");
        }
        for (int i = 0; i < c.packedOnly; ++i)
            packed.push_back({"Stray" + std::to_string(i) + "=stray.wav", "s"});
        const std::string theme = HandMadeTheme(packed, lines);
        auto source = std::make_unique<testsupport::BufferThemeSource>(theme);
        const testsupport::BufferThemeSource& counted = *source;
        ThemeReader reader(std::move(source));
        ThemeIndex index;
        ASSERT_FALSE(index.Build(reader));
        ASSERT_EQ(index.Rows(), static_cast<std::int64_t>(lines.size()) + c.packedOnly);

        const auto size = static_cast<std::int64_t>(theme.size());
        EXPECT_LE(counted.BytesRead(), 2 * size) << counted.BytesRead() << " of " << size;
        // Each window grows to a full read within a few reads of where its stream starts, and a
        // picture's size field is one read when the pictures are larger than a window.
        const std::int64_t full = size / static_cast<std::int64_t>(ReadAheadSource::kReadAhead);
        const std::int64_t expected = 2 * full + 8 * ReadAheadSource::kWindows +
                                      2 * c.packed * (c.content > ThemeReader::kChunkSize);
        EXPECT_LE(counted.Reads(), expected) << counted.Reads() << " reads";
    }
}

// Every row read in turn from the index alone, as a filter over all rows reads them: the same
// rows without their sizes, and none of the image data read.
TEST(ThemeIndex, RowsReadFromTheIndexAloneReadNoImageData) {
    const std::string theme = LargeTheme();
    PackedFiles many;
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) {
        lines.push_back("Picture" + std::to_string(i) + "=p.bmp");
        many.push_back({lines.back(), std::string(300, static_cast<char>('a' + i % 26))});
        lines.push_back("Text" + std::to_string(i) + "=words");
    }
    for (const std::string& bytes : {theme, HandMadeTheme(many, lines)}) {
        ThemeReader reader = testsupport::ReaderOverBytes(bytes);
        ThemeIndex index;
        ASSERT_FALSE(index.Build(reader));
        auto source = std::make_unique<testsupport::BufferThemeSource>(bytes);
        const testsupport::BufferThemeSource& counted = *source;
        ThemeReader indexOnly(std::move(source));
        ThemeRows whole(index, reader);
        ThemeRows fromIndex(index, indexOnly);
        for (std::int64_t row = 0; row < index.Rows(); ++row) {
            const ThemeRow expected = whole.Row(row);
            const ThemeRow got = fromIndex.Row(row, ThemeRows::Read::IndexOnly);
            ASSERT_EQ(got.kind, expected.kind) << row;
            ASSERT_EQ(got.text.offset, expected.text.offset) << row;
            ASSERT_EQ(got.packed.has_value(), expected.packed.has_value()) << row;
            if (got.packed) {
                EXPECT_EQ(got.packed->blockOffset, expected.packed->blockOffset) << row;
                EXPECT_EQ(got.packed->name.offset, expected.packed->name.offset) << row;
                EXPECT_EQ(got.packed->size, -1) << row;
            }
        }
        std::int32_t indexStart = 0;
        std::memcpy(&indexStart, bytes.data(), 4);
        const auto rest = static_cast<std::int64_t>(bytes.size()) - indexStart;
        // The first window of each stream may reach back over the section before it.
        EXPECT_LE(counted.BytesRead(),
                  2 * rest + 2 * static_cast<std::int64_t>(ThemeReader::kChunkSize))
            << counted.BytesRead() << " bytes; " << rest << " after the image data";
    }
}

} // namespace
