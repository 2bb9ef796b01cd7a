// SPDX-License-Identifier: MIT
#include "ToolOutput.h"

#include "EscapeName.h"
#include "FileError.h"
#include "ThemeTool.h"

#include <algorithm>
#include <ostream>

void Report(std::ostream& err, std::string_view subject, std::string_view text) {
    err << kProgram << ": " << EscapeName(subject) << ": " << EscapeName(text) << '\n';
}

int UsageError(std::ostream& err, std::string_view command, std::string_view text) {
    err << kProgram << ": " << EscapeName(text) << "\nTry '" << kProgram << ' ' << command
        << (command.empty() ? "" : " ") << "--help'.\n";
    return kExitFailure;
}

std::optional<std::vector<std::string>>
Operands(std::string_view command, const std::vector<std::string>& args, std::ostream& err) {
    std::vector<std::string> operands;
    bool options = true;
    for (const std::string& arg : args) {
        if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            UsageError(err, command, std::string(command) + ": unknown option \"" + arg + "\"");
            return std::nullopt;
        } else {
            operands.push_back(arg);
        }
    }
    return operands;
}

int MoreSevere(int a, int b) {
    return std::max(a, b);
}

std::string InFolder(const std::string& folder, std::string_view path) {
    if (!path.empty() && path.front() == '/')
        return std::string(path);
    std::string joined = folder;
    if (!joined.empty() && joined.back() != '/')
        joined += '/';
    return joined + std::string(path);
}

std::optional<int> OpenChecked(const std::string& theme, std::optional<ThemeReader>& reader,
                               std::ostream& err) {
    try {
        reader.emplace(ThemeReader::OpenFile(theme));
        if (auto problem = reader->Check()) {
            Report(err, theme, problem->Describe());
            return kExitProblems;
        }
    } catch (const FileError& error) {
        Report(err, theme, error.Text());
        return kExitFailure;
    }
    return std::nullopt;
}
