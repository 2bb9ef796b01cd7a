// SPDX-License-Identifier: MIT
#pragma once
// Opening what a front end reads: a theme file, checked, and a folder. Nothing here prints; each
// front end says the texts in its own way.

#include "FileError.h"
#include "ThemeReader.h"

#include <optional>
#include <string>
#include <sys/stat.h>

// Why a theme file could not be opened: it could not be read, or it is no theme file.
struct ThemeOpenProblem {
    bool notATheme = false;
    std::string text;
};

// Opens the theme file `theme` and checks its layout into `reader`; the problem when either
// fails. A folder, or a file whose layout is broken, is named as no theme file. With `identity`,
// also tells which file was opened.
std::optional<ThemeOpenProblem> OpenTheme(const std::string& theme,
                                          std::optional<ThemeReader>& reader,
                                          struct stat* identity = nullptr);

// The text for an error that opening or reading the theme file gave.
std::string ThemeOpenError(const FileError& error);

// The text for a layout problem of `theme`: that it is not a theme file, then why.
std::string NotAThemeFile(const ThemeProblem& problem);

// What keeps `folder` from being a folder to read: "the folder does not exist" or "is not a
// folder"; nothing when it is one.
std::optional<std::string> FolderProblem(const std::string& folder);
