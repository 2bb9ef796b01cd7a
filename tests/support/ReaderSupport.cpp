// SPDX-License-Identifier: MIT
#include "ReaderSupport.h"

#include "Progress.h"
#include "ThemeTool.h"
#include "WorkingFolder.h"

#include <sstream>

namespace {

// Bytes that differ from place to place, so a shifted or mixed-up copy shows.
std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return bytes;
}

} // namespace

void WriteBytes(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    testsupport::WriteFile(path.string(), bytes);
}

void CompileIn(const fs::path& folder, const fs::path& output) {
    testsupport::ScopedChdir inFolder(folder);
    FoundImageList found;
    testsupport::QuietProgress progress;
    RunCompile(fs::absolute(output).string(), found, progress);
}

ToolResult Tool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = RunThemeTool(args, out, err);
    return {status, out.str(), err.str()};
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
