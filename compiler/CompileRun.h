// SPDX-License-Identifier: MIT
#pragma once
// The compile run: the one entry the window calls, and the interface it reports through.

#include "DefinitionLine.h"
#include "FileError.h"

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

// Runs one compile into the theme file `outputName`, using the fixed files of the working
// directory. Throws FileError (or whatever `progress` throws); every file it had open is closed
// by then, and a previous file at `outputName` keeps its bytes.
void RunCompile(const std::string& outputName, FoundImageList& FoundImages,
                CompileProgress& progress);
