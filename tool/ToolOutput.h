// SPDX-License-Identifier: MIT
#pragma once
// How every command of themetool reports: its messages, usage errors and output that was lost.

#include "ThemeReader.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

inline constexpr const char* kProgram = "themetool";

// Writes "themetool: SUBJECT: TEXT" as one line to `err`, both escaped as names.
void Report(std::ostream& err, std::string_view subject, std::string_view text);

// Tells of a misuse of `command` and where its help is; returns kExitFailure.
int UsageError(std::ostream& err, std::string_view command, std::string_view text);

// The exit status once what the command wrote to `out` and `err` has gone out: output that was
// lost is a failure, as a caller would take what arrived for the whole. Reports "write error" on
// `err` while that can still be written; a failed `err` gives kExitFailure without a word.
int CheckedOutput(int status, std::ostream& out, std::ostream& err);

// Reports that standard output could not be written, with the system's words and number for
// `error` unless it is 0, as compile's detail line has them, and returns kExitFailure.
int WriteError(std::ostream& err, int error);

// The more severe of two exit statuses.
int MoreSevere(int a, int b);

// Opens the theme file and checks its layout through OpenTheme; reports and returns the exit
// status when either fails. With `identity`, also tells which file was opened.
std::optional<int> OpenChecked(const std::string& theme, std::optional<ThemeReader>& reader,
                               std::ostream& err, struct stat* identity = nullptr);
