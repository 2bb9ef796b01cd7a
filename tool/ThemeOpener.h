// SPDX-License-Identifier: MIT
#pragma once
// How the commands of themetool open what they read: a theme file, checked, and a folder.

#include "FileError.h"
#include "ThemeReader.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <sys/stat.h>

// Opens the theme file and checks its layout; reports and returns the exit status when either
// fails. A folder, or a file whose layout is broken, is named as no theme file. With `identity`,
// also tells which file was opened.
std::optional<int> OpenChecked(const std::string& theme, std::optional<ThemeReader>& reader,
                               std::ostream& err, struct stat* identity = nullptr);

// The text for an error that opening or reading the theme file gave.
std::string ThemeOpenError(const FileError& error);

// The text for a layout problem of `theme`: that it is not a theme file, then why.
std::string NotAThemeFile(const ThemeProblem& problem);

// What keeps `folder` from being a folder to read: "the folder does not exist" or "is not a
// folder"; nothing when it is one.
std::optional<std::string> FolderProblem(const std::string& folder);
