// SPDX-License-Identifier: MIT
// The dispatcher: finds the command named first and hands it the rest of the arguments.

#include "ThemeTool.h"

#include "ToolCommand.h"
#include "ToolOutput.h"

#include "ThemeVersion.h"

#include <algorithm>
#include <ostream>
#include <string_view>

namespace {

// Every command, in the order the help lists them. A new command is one more row.
const ToolCommand* const kCommands[] = {
    &kCompileCommand, &kListCommand, &kVerifyCommand,
    &kExtractCommand, &kDiffCommand, &kTextconvCommand,
};

// This is the column where each summary starts. A shorter head is padded out to it, and a longer
// one gets one space. So "  list THEME" (12 characters) is padded to 25, and a 30-character head
// becomes 31.
constexpr size_t kSummaryColumn = 25;

void PrintUsage(std::ostream& out) {
    out << "Usage: themetool COMMAND ARGUMENTS\n"
           "Compiles theme folders; inspects, verifies and extracts theme files.\n"
           "\n"
           "Commands:\n";
    for (const ToolCommand* command : kCommands) {
        std::string head = std::string("  ") + command->name + ' ' + command->operands;
        head.resize(std::max(head.size() + 1, kSummaryColumn), ' ');
        out << head;
        // Each line break in a summary is followed by kSummaryColumn spaces, so the next line
        // lines up under the first.
        for (char c : std::string_view(command->summary)) {
            out << c;
            if (c == '\n')
                out << std::string(kSummaryColumn, ' ');
        }
        out << '\n';
    }
    // These fixed rows are padded by hand to the same column, 25.
    out << "  help [COMMAND]         show this text, or the help of COMMAND\n"
           "  -h, --help             show this text\n"
           "  -V, --version          show the version\n"
           "\n"
           "Run 'themetool COMMAND --help' or 'themetool help COMMAND' for the help of one\n"
           "command.\n"
           "Exit status: 0 all good, 1 problems found, 2 usage or I/O error.\n";
}

// Scans the arguments up to "--". After it, "--help" or "-h" is an operand, not a request for
// help.
bool AsksForHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

const ToolCommand* FindCommand(std::string_view name) {
    for (const ToolCommand* command : kCommands)
        if (name == command->name)
            return command;
    return nullptr;
}

// "themetool help [COMMAND]", as git and gio have it.
int Help(const std::vector<std::string>& rest, std::ostream& out, std::ostream& err) {
    // "help" alone, "help --help" and "help -h" all print the general usage.
    if (rest.empty() || (rest.size() == 1 && (rest[0] == "--help" || rest[0] == "-h"))) {
        PrintUsage(out);
        return kExitGood;
    }
    if (rest.size() > 1)
        return UsageError(err, "", "help takes one command");
    const ToolCommand* command = FindCommand(rest[0]);
    if (!command)
        return UsageError(err, "", "help: unknown command \"" + rest[0] + "\"");
    out << command->help;
    return kExitGood;
}

// The first argument is matched in a fixed order: general help, the help command, the version,
// then the commands. --help and --version refuse anything after them.
int Dispatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty())
        return UsageError(err, "", "no command given");
    const std::string& name = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (name == "--help" || name == "-h") {
        if (!rest.empty())
            return UsageError(err, "", "--help takes no arguments");
        PrintUsage(out);
        return kExitGood;
    }
    if (name == "help")
        return Help(rest, out, err);
    if (name == "--version" || name == "-V") {
        if (!rest.empty())
            return UsageError(err, "", "--version takes no arguments");
        out << kProgram << ' ' << kThemeCompilerVersion << '\n';
        return kExitGood;
    }
    if (const ToolCommand* command = FindCommand(name)) {
        // Help is looked for before the command runs, so "list --help a b" prints the help rather
        // than an operand error.
        if (AsksForHelp(rest)) {
            out << command->help;
            return kExitGood;
        }
        return command->run(rest, out, err);
    }
    return UsageError(err, "", "unknown command \"" + name + "\"");
}

} // namespace

int RunThemeTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Every exit status passes through CheckedOutput, along with both streams, before it is
    // returned.
    return CheckedOutput(Dispatch(args, out, err), out, err);
}
