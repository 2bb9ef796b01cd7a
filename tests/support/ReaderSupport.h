// SPDX-License-Identifier: MIT
#pragma once
// Theme folders to compile, a quiet compile run in one of them, and themetool run in process.

#include "CompileRun.h"
#include "TestSupport.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using testsupport::ReadFile;
using testsupport::ScratchDir;

// Writes `bytes` to `path`, making its folders first.
void WriteBytes(const fs::path& path, const std::string& bytes);

// Runs a whole compile in `folder` into `output`, reporting nowhere.
void CompileIn(const fs::path& folder, const fs::path& output);

// What a command of themetool gave: its exit status and what it wrote to each stream.
struct ToolResult {
    int status;
    std::string out;
    std::string err;
};

// Runs themetool in this process on `args` (without the program name).
ToolResult Tool(const std::vector<std::string>& args);

// Little-endian 32-bit integer and CountedString, and whole theme files, made by hand.
using testsupport::Counted;
using testsupport::HandMadeTheme;
using testsupport::Int32;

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
