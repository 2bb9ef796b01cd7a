// SPDX-License-Identifier: MIT
#pragma once
// The command-line theme tool: lists, verifies and extracts theme files. It prints only to the
// streams it is given: results to `out`, findings and errors to `err`.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

enum ToolExit : int {
    kExitGood = 0,
    kExitProblems = 1, // the file or the folder has faults
    kExitFailure = 2,  // bad usage, or a file could not be read or written
};

// Runs the tool on its arguments (without the program name) and returns its exit status.
int RunThemeTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The section offsets, one line per packed file and the number of definition lines.
int ListTheme(const std::string& theme, std::ostream& out, std::ostream& err);

// The layout checks; with `folder`, also that the theme still matches that theme folder.
int VerifyTheme(const std::string& theme, const std::optional<std::string>& folder,
                std::ostream& out, std::ostream& err);

// Writes every packed file under `dir` at its media path, and the definition text as
// "Theme.Dat". Never writes outside `dir`.
int ExtractTheme(const std::string& theme, const std::string& dir, std::ostream& out,
                 std::ostream& err);
