// SPDX-License-Identifier: MIT
#include "DefinitionReader.h"
#include "FileError.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testsupport::ScratchDir;
using testsupport::WriteFile;

// Reads every line of Theme.Dat with the given chunk size into one reused DefinitionLine, copying
// each into the result; Ended is checked before each read, so an empty file, or one that starts
// with Ctrl-Z, gives no lines at all.
std::vector<std::string> ReadAll(size_t chunkSize) {
    DefinitionReader reader = DefinitionReader::Open(chunkSize);
    std::vector<std::string> lines;
    DefinitionLine line;
    while (!reader.Ended()) {
        reader.ReadLine(line);
        lines.push_back(line);
    }
    reader.Close();
    return lines;
}

// One row of the table: a name for failure messages, the raw bytes written as Theme.Dat, and the
// lines the reader must give back.
struct ReaderCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

// At 200000 bytes, each long-line case runs across many buffer edges at the small chunk sizes.
const std::string kLong(200000, 'x');

// The rules the rows spell out: CR LF or a lone CR ends a line, a lone LF is a byte of the line, a
// final break adds no empty line, Ctrl-Z ends the line it is in and everything after it, and NUL
// and high bytes are kept.
const std::vector<ReaderCase> kReaderCases = {
    {"empty file", "", {}},
    {"CR LF", "a\r\nb\r\n", {"a", "b"}},
    {"CR alone", "a\rb\r", {"a", "b"}},
    {"no final break", "a\r\nb", {"a", "b"}},
    {"lone LF is a byte of the line", "a\nb\nc", {"a\nb\nc"}},
    {"LF after a break starts no line", "a\r\n\nb", {"a", "\nb"}},
    {"CR CR gives an empty line", "a\r\rb", {"a", "", "b"}},
    {"CR LF LF", "a\r\n\n", {"a", "\n"}},
    {"empty lines are lines", "\r\n\r\n", {"", ""}},
    {"single break", "\r\n", {""}},
    {"Ctrl-Z in the middle of a line",
     std::string("ab\x1A"
                 "cd\r\nef"),
     {"ab"}},
    {"Ctrl-Z at the start of a line", std::string("a\r\n\x1A\r\nb"), {"a"}},
    {"Ctrl-Z first",
     std::string("\x1A"
                 "abc"),
     {}},
    {"bytes kept", std::string("K\0\xff\t =x\x80", 8), {std::string("K\0\xff\t =x\x80", 8)}},
    {"line far longer than the buffer", kLong + "\r\n" + kLong + "y", {kLong, kLong + "y"}},
    {"long line ended by Ctrl-Z", kLong + "\x1A" + kLong + "\r\n", {kLong}},
    {"long line ended by a lone CR", kLong + "\r" + kLong, {kLong, kLong}},
};

TEST(DefinitionReader, SplitsByTheLineRulesAtEveryChunkSize) {
    ScratchDir dir;
    for (const ReaderCase& c : kReaderCases) {
        // WriteFile replaces Theme.Dat in the scratch folder for each case, so no case sees
        // another's bytes.
        WriteFile("Theme.Dat", c.bytes);
        // Small chunks put every break across a buffer edge at least once.
        for (size_t chunk :
             {size_t(1), size_t(2), size_t(3), size_t(7), DefinitionReader::kDefaultChunkSize}) {
            // At chunk 1 a CR ends one read and its LF starts the next; the pair must still count
            // as one break, or "a\r\nb" would give an extra line.
            EXPECT_EQ(ReadAll(chunk), c.lines) << c.name << ", chunk " << chunk;
        }
    }
}

// A line longer than the buffer takes the memory of one copy of itself, not the up to twice as
// much of a string grown by doubling; the reads that measure it leave the bytes read, and so
// the digest, as they were.
TEST(DefinitionReader, KeepsALongLineInOneAllocationOfItsSize) {
    ScratchDir dir;
    constexpr size_t kChunk = 4096;
    // Lengths 4097, 32769 and 135173: each is longer than the 4096-byte chunk, and all of them fit
    // in one 262144-byte chunk.
    for (size_t length : {kChunk + 1, 8 * kChunk + 1, 33 * kChunk + 5}) {
        SCOPED_TRACE(length);
        const std::string longLine(length, 'x');
        WriteFile("Theme.Dat", "first\r\n" + longLine + "\r\nnext");
        std::uint64_t digests[2];
        for (size_t chunk : {kChunk, 64 * kChunk}) {
            DefinitionReader reader = DefinitionReader::Open(chunk);
            DefinitionLine line;
            reader.ReadLine(line);
            EXPECT_EQ(line, "first");
            // A line of its own, as the scan reads each into the one it reuses.
            DefinitionLine big;
            reader.ReadLine(big);
            EXPECT_EQ(big, longLine);
            // Only at the small chunk does the line cross buffer edges, so only there does the
            // slack left in its capacity show how it was grown.
            if (chunk == kChunk) {
                EXPECT_LT(big.capacity() - big.size(), kChunk) << "capacity " << big.capacity();
            }
            reader.ReadLine(line);
            EXPECT_EQ(line, "next");
            EXPECT_TRUE(reader.Ended());
            digests[chunk == kChunk ? 0 : 1] = reader.Digest();
        }
        // The digest covers the bytes read, so the two chunk sizes must agree.
        EXPECT_EQ(digests[0], digests[1]);
    }
}

// 10000 short CR LF lines read with the default chunk size; only the count is checked.
TEST(DefinitionReader, ReadsInChunksNotBytes) {
    ScratchDir dir;
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "Key" + std::to_string(i) + "=value\r\n";
    WriteFile("Theme.Dat", text);
    EXPECT_EQ(ReadAll(DefinitionReader::kDefaultChunkSize).size(), 10000u);
}

// Open with no Theme.Dat in the empty scratch folder must throw "File not found"; the catch checks
// the text and rethrows so EXPECT_THROW still sees it.
TEST(DefinitionReader, RefusesWhatIsNotARegularFile) {
    ScratchDir dir;
    EXPECT_THROW(
        {
            try {
                DefinitionReader::Open();
            } catch (const FileError& e) {
                EXPECT_EQ(e.Text(), "File not found");
                throw;
            }
        },
        FileError);
    // A folder named Theme.Dat exists but is not a file, and must give "File access denied" rather
    // than be read.
    std::filesystem::create_directory("Theme.Dat");
    try {
        DefinitionReader::Open();
        ADD_FAILURE() << "a directory was opened as the definition file";
    } catch (const FileError& e) {
        EXPECT_EQ(e.Text(), "File access denied");
    }
}

} // namespace
