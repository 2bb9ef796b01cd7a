// SPDX-License-Identifier: MIT
#pragma once
// The command-line theme tool: a dispatcher over its commands, one file each. It prints only to
// the streams it is given: results, the differences verify finds among them, to `out`; errors
// and refusals to `err`.

#include <iosfwd>
#include <string>
#include <vector>

enum ToolExit : int {
    kExitGood = 0,
    kExitProblems = 1, // the file or the folder has faults
    kExitFailure = 2,  // bad usage, or a file could not be read or written
};

// Runs the tool on its arguments (without the program name) and returns its exit status.
int RunThemeTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
