// SPDX-License-Identifier: MIT
#include "ThemeOpener.h"

#include "FileError.h"
#include "Sys.h"

#include <cerrno>
#include <sys/stat.h>

// EISDIR is named as a folder; any other error keeps its own text.
std::string ThemeOpenError(const FileError& error) {
    return error.Number() == EISDIR ? "is a folder, not a theme file" : error.Text();
}

std::string NotAThemeFile(const ThemeProblem& problem) {
    return "not a theme file: " + problem.Describe();
}

std::optional<std::string> FolderProblem(const std::string& folder) {
    struct stat st;
    // Only a missing path gets its own sentence; any other stat failure keeps the system's message
    // naming the folder.
    if (Sys::Stat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? "the folder does not exist" : ErrorFromErrno(errno, folder).Text();
    if (!S_ISDIR(st.st_mode))
        return "is not a folder";
    return std::nullopt;
}

std::optional<ThemeOpenProblem>
OpenTheme(const std::string& theme, std::optional<ThemeReader>& reader, struct stat* identity) {
    try {
        File file = File::OpenForReading(theme);
        // Taken from the open descriptor, so `identity` describes the very file the reader reads,
        // even if the path changes afterwards.
        if (identity && Sys::Fstat(file.Fd(), identity) != 0)
            throw ErrorFromErrno(errno, theme);
        reader.emplace(std::make_unique<FileThemeSource>(std::move(file)));
        // A failed check sets notATheme true, while a FileError from opening, stat or the check
        // returns it false.
        if (auto problem = reader->Check())
            return ThemeOpenProblem{true, NotAThemeFile(*problem)};
    } catch (const FileError& error) {
        return ThemeOpenProblem{false, ThemeOpenError(error)};
    }
    return std::nullopt;
}
