// SPDX-License-Identifier: MIT
#pragma once
// Temporary theme folders, byte builders for hand-made theme files, and a quiet compile run.

#include "CompileRun.h"
#include "TestSupport.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Makes `folder` the working directory until destroyed.
class ScopedChdir {
public:
    explicit ScopedChdir(const fs::path& folder);
    ~ScopedChdir();
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

private:
    fs::path previous_;
};

// Writes `bytes` to `path`, making its folders first.
void WriteBytes(const fs::path& path, const std::string& bytes);
inline std::string ReadBytes(const fs::path& path) {
    return testsupport::ReadFile(path.string());
}

// Runs a whole compile in `folder` into `output`, reporting nowhere.
void CompileIn(const fs::path& folder, const fs::path& output);

// Little-endian 32-bit integer and CountedString, for hand-made theme files.
using testsupport::Counted;
using testsupport::Int32;

// A theme file of good layout, made by hand: `packed` gives each index name (without its ",")
// and content, `lines` the definition text. Whether they agree is up to the caller.
std::string HandMadeTheme(const std::vector<std::pair<std::string, std::string>>& packed,
                          const std::vector<std::string>& lines);

// A theme folder to compile: its "Theme.Dat" text and its media files.
struct ThemeFixture {
    std::string name;
    std::string definition;
    std::vector<std::pair<std::string, std::string>> media;
};

inline void PrintTo(const ThemeFixture& fixture, std::ostream* out) {
    *out << fixture.name;
}

void WriteFixture(const fs::path& folder, const ThemeFixture& fixture);

// Several folders that between them cover the shapes of a theme file.
std::vector<ThemeFixture> RoundTripFixtures();
