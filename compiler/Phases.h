// SPDX-License-Identifier: MIT
#pragma once
// The three phases of a compile run, in the order the run calls them.

#include "CompileRun.h"

#include <functional>

class FileWriter;

// Logs and tests every definition line; fills FoundImages and both lists.
void FindImageFiles(FileWriter& CompileLog, FoundImageList& FoundImages, CompileProgress& progress);

// Empties FoundImages into "Images.tmp" and "Images.Idx".
void CreateTemporaryFiles(FoundImageList& FoundImages, CompileProgress& progress);

// Joins the intermediate files and the definition text into the theme file `outputName`.
// `beforeReplace` runs once the new theme is complete and closed, just before it replaces
// `outputName`, so that a failure there still leaves the previous theme.
void BuildThemeFile(const std::string& outputName, CompileProgress& progress,
                    const std::function<void()>& beforeReplace = {});
