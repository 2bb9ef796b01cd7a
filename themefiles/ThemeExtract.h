// SPDX-License-Identifier: MIT
#pragma once
// Extracting a theme's files beneath one folder, for every front end: the engine writes through
// SafeFolder and returns what became of each file; it never prints.

#include "FileError.h"
#include "SafeFolder.h"
#include "ThemeReader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What became of one file an extract was asked for.
enum class ExtractOutcome {
    kSameBytes, // already there with the theme's bytes: counts as written
    kLeftAlone, // already there with other bytes, which are kept
    kRefused,   // may not be written there
    kFailed,    // a system call failed
    kInexact,   // written, but will not read back the same
};

struct ExtractItem {
    ExtractOutcome outcome;
    std::string name;   // the file beneath the folder's path, or the line that names no path
    std::string reason; // what happened, as a sentence after the name
};

struct ExtractReport {
    std::int64_t packed = 0;  // packed files asked for
    std::int64_t written = 0; // of them, written, or there already with the same bytes
    std::int64_t leftAlone = 0;
    std::int64_t refused = 0;
    std::int64_t failed = 0;
    bool definitionAsked = false;     // whether Theme.Dat was to be written
    bool definitionWritten = false;   // and was, or was there with the same bytes
    bool definitionLeftAlone = false; // was there with other bytes, which are kept
    bool cancelled = false;           // ended early when asked
    // The error reading the theme gave, which ended the extract there.
    std::optional<FileError> themeError;
    std::vector<ExtractItem> items; // every file not plainly written, in the order met
};

struct ExtractOptions {
    // What becomes of a file already in the folder with other bytes.
    ExistingFile existing = ExistingFile::kLeaveAlone;
    // Writes nothing, makes no folder: the report's items name only the files already there with
    // other bytes, as left alone, which an extract would leave or replace.
    bool dryRun = false;
    // Told how many packed files are done after each; false ends the extract there.
    std::function<bool(std::int64_t done)> carryOn;
};

// Why `dir` cannot take an extract: it is no folder, or the folder it would be made in is
// missing; as an item naming what is wrong. Nothing when it can.
std::optional<ExtractItem> ExtractFolderProblem(const std::string& dir);

// Writes every packed file of the theme `reader` reads (checked) at its media path beneath
// `folder`, then the definition text as Theme.Dat with CR LF line breaks. A file already there
// with the same bytes counts as written; one with other bytes is left or replaced, as `options`
// say.
ExtractReport ExtractTheme(ThemeReader& reader, SafeFolder& folder,
                           const ExtractOptions& options = {});

// Writes the packed files `files` of the theme `reader` reads, each at its media path beneath
// `folder`.
ExtractReport ExtractPackedFiles(ThemeReader& reader, SafeFolder& folder,
                                 const std::vector<PackedFile>& files,
                                 const ExtractOptions& options = {});

// One line on what was written, and plainly what was not.
std::string ExtractSummary(const ExtractReport& report);

// Whether every file asked for was written as it is in the theme.
bool ExtractComplete(const ExtractReport& report);
