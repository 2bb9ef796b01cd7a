// SPDX-License-Identifier: MIT
#include "ReaderSupport.h"

#include "ThemeFormat.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace {

// Every report of the compile is dropped, so CompileIn runs with no output.
class QuietProgress : public CompileProgress {
public:
    void SetStatus(const std::string&) override {}
    void AddNotFound(const DefinitionLine&) override {}
    void AddConverted(const DefinitionLine&) override {}
    void ProcessMessages() override {}
};

// Bytes that differ from place to place, so a shifted or mixed-up copy shows.
std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return bytes;
}

} // namespace

std::string HandMadeTheme(const std::vector<std::pair<std::string, std::string>>& packed,
                          const std::vector<std::string>& lines) {
    std::string blocks, index;
    for (const auto& [name, content] : packed) {
        // Each index entry is the counted name with its "," and then the block's file offset,
        // which is the 8-byte header plus the blocks so far.
        index += Counted(name + ",") + Int32(static_cast<std::int32_t>(8 + blocks.size()));
        // A block is its 4-byte content size followed by the content.
        blocks += Int32(static_cast<std::int32_t>(content.size())) + content;
    }
    // The layout is header, blocks, index, then one counted record per line; one file of 3 bytes
    // puts indexStart at 8 + 4 + 3 = 15.
    auto indexStart = static_cast<std::int32_t>(8 + blocks.size());
    auto themeStart = static_cast<std::int32_t>(indexStart + index.size());
    std::string theme = Int32(indexStart) + Int32(themeStart) + blocks + index;
    for (const std::string& line : lines)
        theme += Counted(line);
    return theme;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "themereader-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the pattern string itself becomes the folder's
    // path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors are ignored so that the destructor never throws.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// The previous folder is recorded before the change, so the destructor can go back to it.
ScopedChdir::ScopedChdir(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
}

ScopedChdir::~ScopedChdir() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    testsupport::WriteFile(path.string(), bytes);
}

void CompileIn(const fs::path& folder, const fs::path& output) {
    ScopedChdir inFolder(folder);
    FoundImageList found;
    QuietProgress progress;
    // The output is made absolute after the change of folder, so a relative output path is taken
    // inside `folder`.
    RunCompile(fs::absolute(output).string(), found, progress);
}

void WriteFixture(const fs::path& folder, const ThemeFixture& fixture) {
    fs::create_directories(folder);
    WriteBytes(folder / kDefinitionFileName, fixture.definition);
    for (const auto& [path, bytes] : fixture.media)
        WriteBytes(folder / path, bytes);
}

std::vector<ThemeFixture> RoundTripFixtures() {
    return {
        {"overview",
         "Key1=back.bmp\r\nKey2=gone.wav\r\nKey3=plain text\r\n",
         {{"back.bmp", "0123456789"}}},
        {"empty definition", "", {}},
        {"no media", "Title=Dark\r\n\r\nAuthor=someone\r\n", {}},
        {"shapes",
         // A zero-byte file, the same line twice, nested folders, a large file across several
         // read chunks, an empty line, a line without "=", an LF inside a line, no final break.
         "Empty=zero.wav\r\nTwice=dup.gif\r\nTwice=dup.gif\r\n\r\nDeep=a/b/c.JPG\r\n"
         "Big=big.bmp\r\nplain.jpeg\r\nMissing=nothere.bmp\r\nwith\nLF=x\r\nLast=last.bmp",
         {{"zero.wav", ""},
          {"dup.gif", Pattern(300, 1)},
          {"a/b/c.JPG", Pattern(5000, 2)},
          {"big.bmp", Pattern(200 * 1024 + 7, 3)},
          {"plain.jpeg", Pattern(1, 4)},
          {"last.bmp", Pattern(65536, 5)}}},
        {"ctrl-z ends the text",
         "Keep=k.bmp\r\n\x1aLost=lost.bmp\r\n",
         {{"k.bmp", "kept"}, {"lost.bmp", "never packed"}}},
    };
}
