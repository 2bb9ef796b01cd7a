// SPDX-License-Identifier: MIT
#include "ThemeOpener.h"

#include "FileError.h"
#include "Sys.h"
#include "ThemeTool.h"
#include "ToolOutput.h"

#include <cerrno>
#include <ostream>
#include <sys/stat.h>

// Opening a folder fails with EISDIR, which is told as a folder given in place of a theme file.
// Every other error keeps its own text.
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
        // fstat on the open descriptor describes the file actually read, even if its name is
        // changed afterwards.
        if (identity && Sys::Fstat(file.Fd(), identity) != 0)
            throw ErrorFromErrno(errno, theme);
        reader.emplace(std::make_unique<FileThemeSource>(std::move(file)));
        // A layout fault gives status 1, while a file that cannot be opened or read gives status
        // 2. `reader` stays set after a failed Check.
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
