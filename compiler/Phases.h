#pragma once
// The three phases of a compile run, in the order the run calls them.

#include "CompileRun.h"

class FileWriter;

// Logs and tests every definition line; fills FoundImages and both lists.
void FindImageFiles(FileWriter& CompileLog, FoundImageList& FoundImages, CompileProgress& progress);

// Empties FoundImages into "Images.tmp" and "Images.Idx".
void CreateTemporaryFiles(FoundImageList& FoundImages, CompileProgress& progress);

// Joins the intermediate files and the definition text into the theme file `outputName`.
void BuildThemeFile(const std::string& outputName, CompileProgress& progress);
