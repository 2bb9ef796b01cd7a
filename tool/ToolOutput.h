// SPDX-License-Identifier: MIT
#pragma once
// What every command of themetool shares: how it reports, how it reads its operands, and how
// it opens a theme file.

#include "FileError.h"
#include "ThemeReader.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

inline constexpr const char* kProgram = "themetool";

// Writes "themetool: SUBJECT: TEXT" as one line to `err`, both escaped as names.
void Report(std::ostream& err, std::string_view subject, std::string_view text);

// Tells of a misuse of `command` and where its help is; returns kExitFailure.
int UsageError(std::ostream& err, std::string_view command, std::string_view text);

// The operands among `args`: "--" ends the options, and since these commands take none, any
// other argument that begins with "-" is refused as a usage error (reported to `err`).
std::optional<std::vector<std::string>>
Operands(std::string_view command, const std::vector<std::string>& args, std::ostream& err);

// The exit status once what the command wrote to `out` and `err` has gone out: output that was
// lost is a failure, as a caller would take what arrived for the whole. Reports "write error" on
// `err` while that can still be written; a failed `err` gives kExitFailure without a word.
int CheckedOutput(int status, std::ostream& out, std::ostream& err);

// Reports that standard output could not be written, with the system's words for `error` unless
// it is 0, and returns kExitFailure.
int WriteError(std::ostream& err, int error);

// The more severe of two exit statuses.
int MoreSevere(int a, int b);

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
