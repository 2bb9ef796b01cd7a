// SPDX-License-Identifier: MIT
#include "ReaderSupport.h"

#include "BufferThemeSource.h"
#include "DefinitionReader.h"
#include "FileError.h"
#include "MediaLine.h"
#include "ThemeReader.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Everything one walk reported. The two starts stay -1 if OnHeader is never called. The names,
// contents and offsets run in step: there is one entry per packed file, in the order the walk
// visited them.
struct Collected {
    std::int32_t indexStart = -1;
    std::int32_t themeStart = -1;
    std::vector<std::string> names;
    std::vector<std::string> contents;
    std::vector<std::int64_t> offsets;
    std::vector<std::string> lines;
};

// A visitor that turns each callback into plain strings through the same reader that is walking.
// It holds references, so that reader and the Collected must outlive it.
class Collector : public ThemeVisitor {
public:
    Collector(ThemeReader& reader, Collected& into) : reader_(reader), into_(into) {}
    void OnHeader(std::int32_t indexStart, std::int32_t themeStart) override {
        into_.indexStart = indexStart;
        into_.themeStart = themeStart;
    }
    void OnPackedFile(const PackedFile& file) override {
        into_.names.push_back(reader_.ReadText(file.name));
        into_.offsets.push_back(file.blockOffset);
        std::string content;
        // Contents arrive in pieces. Each piece is held to at most kChunkSize, and the joined
        // pieces must equal the whole packed file.
        reader_.ReadContent(file, [&](std::string_view chunk) {
            EXPECT_LE(chunk.size(), ThemeReader::kChunkSize);
            content += chunk;
        });
        into_.contents.push_back(content);
    }
    void OnDefinitionLine(const TextRef& line) override {
        into_.lines.push_back(reader_.ReadText(line));
    }

private:
    ThemeReader& reader_;
    Collected& into_;
};

// Reads the definition file through the compiler's own DefinitionReader. The expected lines then
// follow the same line splitting that the compile used.
std::vector<std::string> DefinitionLinesOf(const fs::path& path) {
    DefinitionReader reader(File::OpenForReading(path.string()));
    std::vector<std::string> lines;
    while (!reader.Ended()) {
        DefinitionLine line;
        reader.ReadLine(line);
        lines.push_back(line);
    }
    return lines;
}

// Parameterized over RoundTripFixtures; each fixture is written out, compiled and read back.
class RoundTrip : public ::testing::TestWithParam<ThemeFixture> {};

// Every theme the compiler writes reads back whole: the packed files are the found media lines
// with their files' bytes, and the theme records are the definition lines.
TEST_P(RoundTrip, CompiledThemeReadsBack) {
    const ThemeFixture& fixture = GetParam();
    ScratchDir temp(ScratchDir::kStay);
    WriteFixture(temp / "src", fixture);
    CompileIn(temp / "src", temp / "out.thm");

    std::vector<std::string> lines = DefinitionLinesOf(temp / "src" / "Theme.Dat");
    std::vector<std::string> expectedNames, expectedContents;
    // Only a media line whose file exists in the source folder gives a packed file. Its index name
    // is the line with a trailing comma, the same form the corrupt cases below require.
    for (const auto& line : lines) {
        std::string path(MediaPath(line));
        if (!IsMediaLine(line) || !fs::exists(temp / "src" / path))
            continue;
        expectedNames.push_back(line + ",");
        expectedContents.push_back(ReadFile(temp / "src" / path));
    }

    const std::string bytes = ReadFile(temp / "out.thm");
    Collected fromFile, fromBuffer;
    ThemeReader fileReader = ThemeReader::OpenFile((temp / "out.thm").string());
    Collector fileCollector(fileReader, fromFile);
    auto problem = fileReader.Walk(fileCollector);
    // The message is streamed only when the assertion fails, which is exactly when problem holds a
    // value, so Describe is reached only then.
    ASSERT_FALSE(problem) << problem->Describe();
    ThemeReader bufferReader = testsupport::ReaderOverBytes(bytes);
    Collector bufferCollector(bufferReader, fromBuffer);
    ASSERT_FALSE(bufferReader.Walk(bufferCollector));

    // The file reader and the buffer reader over the same bytes must report identical results.
    for (const Collected* got : {&fromFile, &fromBuffer}) {
        EXPECT_EQ(got->names, expectedNames);
        EXPECT_EQ(got->contents, expectedContents);
        EXPECT_EQ(got->lines, lines);
        // The index section is empty exactly when nothing was packed. A theme with packed files
        // therefore has themeStart strictly above indexStart.
        EXPECT_EQ(got->themeStart - got->indexStart > 0, !expectedNames.empty());
        if (!got->offsets.empty()) {
            // The first block sits right after the 8-byte header of two 32-bit starts.
            EXPECT_EQ(got->offsets.front(), 8);
        }
    }
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_'.
// The unsigned char cast keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTrip, ::testing::ValuesIn(RoundTripFixtures()),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// The first fixture packs one file. Blocks run from 8 to 22, which is 14 bytes: a 4-byte size and
// 10 bytes of content. The index runs from 22 to 44: a 4-byte length, a 14-byte name and a 4-byte
// offset. Theme records take the last 53 of the 97 bytes.
TEST(ThemeReader, OverviewExampleGivesItsOffsets) {
    ScratchDir temp(ScratchDir::kStay);
    WriteFixture(temp / "src", RoundTripFixtures().front());
    CompileIn(temp / "src", temp / "out.thm");
    ThemeReader reader = ThemeReader::OpenFile((temp / "out.thm").string());
    Collected got;
    Collector collector(reader, got);
    ASSERT_FALSE(reader.Walk(collector));
    EXPECT_EQ(got.indexStart, 22);
    EXPECT_EQ(got.themeStart, 44);
    EXPECT_EQ(got.offsets, std::vector<std::int64_t>{8});
    EXPECT_EQ(reader.Size(), 97);
}

// A valid file of two blocks ("ab" at 8, "c" at 14), their entries, and one theme record.
std::string TwoBlocks(std::int32_t secondOffset = 14) {
    // A block is a 32-bit size followed by its bytes. "ab" spans 8..14 (size field 8..12), and "c"
    // starts at 14.
    std::string blocks = Int32(2) + "ab" + Int32(1) + "c";
    std::string index = Counted("A=a.bmp,") + Int32(8) + Counted("B=b.bmp,") + Int32(secondOffset);
    // Blocks take 11 bytes, so indexStart is 19. Two entries of 4+8+4 bytes make the index 32
    // bytes, so themeStart is 51. The record "A=a.bmp" (4+7) brings the total to 62 bytes.
    std::int32_t indexStart = 8 + static_cast<std::int32_t>(blocks.size());
    std::int32_t themeStart = indexStart + static_cast<std::int32_t>(index.size());
    return Int32(indexStart) + Int32(themeStart) + blocks + index + Counted("A=a.bmp");
}

// One malformed file, the offset the reader must blame and its exact message.
struct Corrupt {
    const char* name;
    std::string bytes;
    std::int64_t offset;
    std::string text;
};

// Each case breaks one rule, and the offset points at the field at fault. In TwoBlocks, entry 1
// starts at 19+16=35, so its offset field after the 12-byte name lies at 47. In the short files
// the index starts at 14, so a name starts at 18, and a 6-byte name puts its offset field at 24.
std::vector<Corrupt> CorruptFiles() {
    const std::string good = TwoBlocks();
    return {
        {"empty file", "", 0, "the file has 0 bytes, too few for the 8-byte header"},
        {"truncated header", Int32(8) + std::string("\x08\x00", 2), 0,
         "the file has 6 bytes, too few for the 8-byte header"},
        {"index start inside the header", Int32(4) + Int32(8), 0,
         "IndexStart 4 lies inside the header"},
        {"index start negative", Int32(-8) + Int32(8), 0, "IndexStart -8 lies inside the header"},
        {"index start past the end", Int32(100) + Int32(100) + "abcd", 0,
         "IndexStart 100 lies past the end of the file (12 bytes)"},
        {"theme start past the end", Int32(8) + Int32(13) + "abcd", 4,
         "ThemeStart 13 lies past the end of the file (12 bytes)"},
        {"theme start before index start", Int32(12) + Int32(10) + Int32(0), 4,
         "ThemeStart 10 comes before IndexStart 12"},
        {"negative block size", Int32(12) + Int32(12) + Int32(-1), 8,
         "image block 0 has a negative size -1"},
        {"block size field cut by the index", Int32(10) + Int32(10) + "ab", 8,
         "image block 0: its size field runs past IndexStart 10"},
        {"block runs past the index", Int32(14) + Int32(14) + Int32(3) + "ab", 8,
         "image block 0 of 3 bytes runs past IndexStart 14"},
        {"index entry between blocks", TwoBlocks(12), 47,
         "index entry 1: offset 12 is not image block 1, which starts at 14"},
        {"index entry into the first block", TwoBlocks(9), 47,
         "index entry 1: offset 9 is not image block 1, which starts at 14"},
        {"index offsets out of order", TwoBlocks(8), 47,
         "index entry 1: offset 8 does not follow the previous offset 8"},
        {"index offset at index start", TwoBlocks(19), 47,
         "index entry 1: offset 19 is not below IndexStart 19"},
        {"first index offset not 8",
         Int32(14) + Int32(28) + Int32(2) + "ab" + Counted("A.bmp,") + Int32(9), 24,
         "index entry 0: offset 9 is not image block 0, which starts at 8"},
        {"negative name length", Int32(14) + Int32(22) + Int32(2) + "ab" + Int32(-5) + Int32(8), 14,
         "index entry 0 has a negative name length -5"},
        {"name without its comma",
         Int32(14) + Int32(28) + Int32(2) + "ab" + Counted("A.bmp;") + Int32(8), 18,
         "index entry 0: its name does not end with \",\""},
        {"empty name", Int32(14) + Int32(22) + Int32(2) + "ab" + Counted("") + Int32(8), 18,
         "index entry 0: its name does not end with \",\""},
        {"index entry runs past theme start",
         Int32(14) + Int32(20) + Int32(2) + "ab" + Counted("A.bmp,") + Int32(8), 14,
         "index entry 0 with a name of 6 bytes runs past ThemeStart 20"},
        {"name length cut by theme start", Int32(14) + Int32(16) + Int32(2) + "ab" + "xy", 14,
         "index entry 0: its name length runs past ThemeStart 16"},
        {"block without an index entry", Int32(14) + Int32(14) + Int32(2) + "ab", 8,
         "image block 0 has no index entry (the index holds 0)"},
        {"index entry without a block", Int32(8) + Int32(22) + Counted("A.bmp,") + Int32(8), 8,
         "index entry 0 has no image block (the image data holds 0)"},
        {"trailing bytes after the last record", good + "\x01\x02", 62,
         "2 bytes after the last theme record are too few for another one"},
        {"theme record runs past the end", good + Int32(5) + "abc", 62,
         "theme record 1 of 5 bytes runs past the end of the file (69 bytes)"},
        {"negative theme record length", good + Int32(-1), 62,
         "theme record 1 has a negative length -1"},
    };
}

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const Corrupt& c, std::ostream* out) {
    *out << c.name;
}

class CorruptFile : public ::testing::TestWithParam<Corrupt> {};

TEST_P(CorruptFile, GivesItsProblem) {
    const Corrupt& c = GetParam();
    auto problem = testsupport::ReaderOverBytes(c.bytes).Check();
    ASSERT_TRUE(problem) << c.name;
    EXPECT_EQ(problem->offset, c.offset) << c.name;
    EXPECT_EQ(problem->text, c.text) << c.name;

    // The file reader finds the same.
    ScratchDir temp(ScratchDir::kStay);
    WriteBytes(temp / "bad.thm", c.bytes);
    // Opening a malformed file succeeds; the fault shows only in Check, and its description must
    // match the buffer reader's.
    auto fromFile = ThemeReader::OpenFile((temp / "bad.thm").string()).Check();
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->Describe(), problem->Describe());
}

INSTANTIATE_TEST_SUITE_P(Table, CorruptFile, ::testing::ValuesIn(CorruptFiles()),
                         [](const auto& info) {
                             std::string name;
                             for (char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(ThemeReader, HandMadeTwoBlocksAreGood) {
    auto problem = testsupport::ReaderOverBytes(TwoBlocks()).Check();
    EXPECT_FALSE(problem) << problem->Describe();
}

// Parts of a broken file that come before the fault are still reported, in file order.
TEST(ThemeReader, VisitsOnlyWhatItChecked) {
    // Entry 1 points at 12, not at block 1's 14. Only entry 0's name is visited before the fault,
    // and the walk never reaches the theme records.
    std::string bytes = TwoBlocks(12);
    ThemeReader reader = testsupport::ReaderOverBytes(bytes);
    Collected got;
    Collector collector(reader, got);
    ASSERT_TRUE(reader.Walk(collector));
    EXPECT_EQ(got.names, std::vector<std::string>{"A=a.bmp,"});
    EXPECT_TRUE(got.lines.empty());
}

// A length field near 2 GiB in a small file must be refused, not allocated.
TEST(ThemeReader, HugeLengthsAreRefusedNotAllocated) {
    // With both starts at 8, there are no blocks and no index. The 4 bytes at 8 are then the first
    // theme record's length, far past the 12-byte file.
    std::string bytes = Int32(8) + Int32(8) + Int32(0x7FFFFFF0);
    auto problem = testsupport::ReaderOverBytes(bytes).Check();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->offset, 8);
}

TEST(ThemeReader, FileErrorsAreThrown) {
    ScratchDir temp(ScratchDir::kStay);
    // A missing path throws at open. A folder throws "File access denied".
    EXPECT_THROW(ThemeReader::OpenFile((temp / "missing.thm").string()), FileError);
    try {
        ThemeReader::OpenFile(temp.Path().string());
        FAIL() << "a folder opened as a theme file";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Text(), "File access denied");
    }
}

// A theme file that shrinks after it was opened gives a short read, not garbage.
TEST(ThemeReader, FileShrunkWhileReadingIsAShortRead) {
    ScratchDir temp(ScratchDir::kStay);
    WriteBytes(temp / "t.thm", TwoBlocks());
    ThemeReader reader = ThemeReader::OpenFile((temp / "t.thm").string());
    // The reader was opened on the 62-byte file, which is then cut to 4 bytes. Check must throw a
    // FileError and not report a format problem.
    fs::resize_file(temp / "t.thm", 4);
    try {
        reader.Check();
        FAIL() << "no error for a file that shrank";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Text(), "Read beyond end of file");
    }
}

// Reads through the read-ahead windows give the source's own bytes, whatever their order: forward
// streams in several sections at once, a record read from its end back to its start, jumps in
// both directions, reads up to the last byte and reads past it.
TEST(ThemeReader, ReadsThroughTheWindowsGiveTheBytesAtTheirOffsets) {
    // Five read-ahead windows plus 12345 bytes, so the end does not fall on a window boundary. The
    // fixed seed makes every run read the same offsets.
    std::string bytes(5 * ReadAheadSource::kReadAhead + 12345, '\0');
    std::mt19937 random(7);
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    testsupport::BufferThemeSource source(bytes);
    const auto size = static_cast<std::int64_t>(bytes.size());
    auto expect = [&](std::int64_t offset, size_t count) {
        std::string got(count, '\0');
        source.ReadAt(offset, got.data(), count);
        ASSERT_TRUE(got == bytes.substr(static_cast<size_t>(offset), count))
            << count << " bytes at " << offset;
    };
    // Three forward streams of small records, with a look back at each record's start.
    std::int64_t streams[] = {0, size / 3, 2 * size / 3};
    // The three streams take turns, so windows in different sections stay in use together. Each
    // step reads a record's 4 trailing bytes before the record itself, a backward move within the
    // record. A step is skipped when the record would pass the end.
    for (int step = 0; step < 60000; ++step) {
        std::int64_t& at = streams[step % 3];
        const auto record = static_cast<std::int64_t>(random() % 600);
        if (at + record + 4 > size)
            continue;
        expect(at + record, 4);
        expect(at, static_cast<size_t>(record));
        at += record + 4;
    }
    // Jumps anywhere, of every size a window serves and beyond.
    for (int step = 0; step < 2000; ++step) {
        // Counts reach up to kChunkSize/2+99. The offset is drawn below size-count, so every read
        // ends inside the buffer.
        const size_t count = random() % (ThemeReader::kChunkSize / 2 + 100);
        const auto offset = static_cast<std::int64_t>(
            random() % static_cast<std::uint64_t>(size - static_cast<std::int64_t>(count)));
        expect(offset, count);
    }
    // The last byte and an empty read at the very end are allowed. A read one byte past the end,
    // or from a negative offset, throws.
    expect(size - 1, 1);
    expect(size, 0);
    char byte;
    EXPECT_THROW(source.ReadAt(size - 1, &byte, 2), FileError);
    EXPECT_THROW(source.ReadAt(-1, &byte, 1), FileError);
}

} // namespace
