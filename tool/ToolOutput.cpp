// SPDX-License-Identifier: MIT
#include "ToolOutput.h"

#include "EscapeName.h"
#include "FileError.h"
#include "Sys.h"
#include "ThemeTool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <sys/stat.h>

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

int CheckedOutput(int status, std::ostream& out, std::ostream& err) {
    // Why it failed is known only when it is this flush that fails; an earlier write's error
    // number is long gone.
    const bool failedBefore = !out;
    errno = 0;
    out.flush();
    if (!out)
        status = WriteError(err, failedBefore ? 0 : errno);
    err.flush();
    return err ? status : kExitFailure;
}

int WriteError(std::ostream& err, int error) {
    err << kProgram << ": write error";
    if (error != 0)
        err << ": " << std::strerror(error);
    err << '\n';
    return kExitFailure;
}

int MoreSevere(int a, int b) {
    return std::max(a, b);
}

std::string ThemeOpenError(const FileError& error) {
    return error.Number() == EISDIR ? "is a folder, not a theme file" : error.Text();
}

std::string NotAThemeFile(const ThemeProblem& problem) {
    return "not a theme file: " + problem.Describe();
}

std::optional<std::string> FolderProblem(const std::string& folder) {
    struct stat st;
    if (Sys::Stat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? "the folder does not exist" : ErrorFromErrno(errno, folder).Text();
    if (!S_ISDIR(st.st_mode))
        return "is not a folder";
    return std::nullopt;
}

std::optional<int> OpenChecked(const std::string& theme, std::optional<ThemeReader>& reader,
                               std::ostream& err, struct stat* identity) {
    try {
        File file = File::OpenForReading(theme);
        if (identity && Sys::Fstat(file.Fd(), identity) != 0)
            throw ErrorFromErrno(errno, theme);
        reader.emplace(std::make_unique<FileThemeSource>(std::move(file)));
        if (auto problem = reader->Check()) {
            Report(err, theme, NotAThemeFile(*problem));
            return kExitProblems;
        }
    } catch (const FileError& error) {
        Report(err, theme, ThemeOpenError(error));
        return kExitFailure;
    }
    return std::nullopt;
}
