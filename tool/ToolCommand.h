// SPDX-License-Identifier: MIT
#pragma once
// One command of themetool as the dispatcher sees it. A new command is a file that defines its
// ToolCommand, declared here, and a row in the table of ThemeTool.cpp.

#include <iosfwd>
#include <string>
#include <vector>

struct ToolCommand {
    const char* name;
    const char* operands; // as the usage line shows them, "THEME [FOLDER]"
    const char* summary;  // for `themetool --help`; each line after the first is indented there
    const char* help;     // the whole text of `themetool NAME --help`
    // Runs on the arguments after the command's name and returns a ToolExit. The dispatcher
    // answers "--help" and "-h" before any "--" itself, so they never get here.
    int (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

extern const ToolCommand kCompileCommand;
extern const ToolCommand kListCommand;
extern const ToolCommand kVerifyCommand;
extern const ToolCommand kExtractCommand;
extern const ToolCommand kDiffCommand;
extern const ToolCommand kTextconvCommand;
