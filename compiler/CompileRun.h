// SPDX-License-Identifier: MIT
#pragma once
// The compile run: the one entry the window calls, and the interface it reports through.

#include "DefinitionLine.h"
#include "FileError.h"

#include <cstdint>
#include <deque>
#include <string>

// Found media lines in file order; the merge consumes it from the front.
using FoundImageList = std::deque<DefinitionLine>;

// How a run reports to the window. Called only on the window's thread; any of these may throw,
// which ends the run like a file error.
class CompileProgress {
public:
    virtual ~CompileProgress() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void AddNotFound(const DefinitionLine& line) = 0;
    virtual void AddConverted(const DefinitionLine& line) = 0;
    // Handles every pending window event and returns.
    virtual void ProcessMessages() = 0;
};

// What a finished run tells its caller besides the files it wrote.
struct CompileResult {
    // Line feeds of the definition text without a carriage return before them. Lines end at a
    // carriage return, so a file written with line feeds alone is read as one long line.
    std::uint64_t bareLineFeeds = 0;
};

// Runs one compile into the theme file `outputName`, using the fixed files of the working
// directory; only one run at a time may use a working directory. Throws FileError (or whatever
// `progress` throws); every file it had open is closed by then, and a previous file at
// `outputName` keeps its bytes.
CompileResult RunCompile(const std::string& outputName, FoundImageList& FoundImages,
                         CompileProgress& progress);
