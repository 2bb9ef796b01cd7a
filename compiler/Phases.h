// SPDX-License-Identifier: MIT
#pragma once
// The three phases of a compile run, in the order the run calls them.

#include "CompileRun.h"
#include "WorkingFolder.h"

#include <functional>
#include <sys/stat.h>

class FileWriter;

// What the scan saw of the definition file.
struct ScanResult {
    struct stat definition = {};        // the definition file as the scan opened it
    std::uint64_t definitionDigest = 0; // of the bytes the scan read
    std::uint64_t bareLineFeeds = 0;
};

// Logs (unless `CompileLog` is null) and tests every definition line; fills FoundImages and both
// lists.
ScanResult FindImageFiles(FileWriter* CompileLog, FoundImageList& FoundImages,
                          CompileProgress& progress);

// Empties FoundImages into "Images.tmp" and "Images.Idx" of `work`.
void CreateTemporaryFiles(FoundImageList& FoundImages, CompileProgress& progress,
                          const WorkFolder& work);

// Joins the intermediate files of `work` and the definition text into the theme file
// `outputName`; the definition file must still be the one `scan` read, with the same bytes.
// `beforeReplace` runs once the new theme is complete, just before it replaces `outputName`, so
// that a failure there still leaves the previous theme.
void BuildThemeFile(const std::string& outputName, const WorkFolder& work, const ScanResult& scan,
                    CompileProgress& progress, const std::function<void()>& beforeReplace = {});
