// SPDX-License-Identifier: MIT
#pragma once
// The compile run: the one entry the window calls, and the interface it reports through.

#include "Countdown.h"
#include "DefinitionLine.h"
#include "FileError.h"
#include "WorkingFolder.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

// Found media lines in file order; the merge consumes it from the front.
using FoundImageList = std::deque<DefinitionLine>;

// How a run reports to the window. Called only on the window's thread; any of these may throw,
// which ends the run like a file error.
class CompileProgress {
public:
    virtual ~CompileProgress() = default;
    virtual void SetStatus(const std::string& text) = 0;
    // The merge's count of files still to merge, after each merged file; by default the status
    // text CountdownStatus(remaining).
    virtual void SetCountdown(std::size_t remaining) { SetStatus(CountdownStatus(remaining)); }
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

// Called once the new theme is complete and on disk, just before it replaces the file at the
// output name, with what the run is about to return: what must be written with the theme or not
// at all is written here. Whatever it throws ends the run like a file error.
using BeforeReplace = std::function<void(const CompileResult&)>;

// Runs one compile into the theme file `outputName`: "Theme.Dat" and the media files are read in
// the working directory, the run's own files are written in `work` (by default the working
// directory too); only one run at a time may use a work folder. Throws FileError (or whatever
// `progress` or `beforeReplace` throws); every file it had open is closed by then, and a previous
// file at `outputName` keeps its bytes. An error after `beforeReplace` returned is the caller's
// to undo what it wrote.
CompileResult RunCompile(const std::string& outputName, FoundImageList& FoundImages,
                         CompileProgress& progress, const WorkFolder& work = {},
                         const BeforeReplace& beforeReplace = {});

// What RunCompile does before its merge, its refusals included, but writing nothing: no log, no
// intermediate file, no theme, and no lock taken. The lists and FoundImages are filled as a run
// fills them. Throws as RunCompile does.
CompileResult ScanCompile(const std::string& outputName, FoundImageList& FoundImages,
                          CompileProgress& progress, const WorkFolder& work = {});
