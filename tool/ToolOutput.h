// SPDX-License-Identifier: MIT
#pragma once
// What every command of themetool shares: how it reports, how it reads its operands, and how
// it opens a theme file.

#include "ThemeReader.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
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

// The more severe of two exit statuses.
int MoreSevere(int a, int b);

// A media path as the compile would have read it from `folder`.
std::string InFolder(const std::string& folder, std::string_view path);

// Opens the theme and checks its layout; reports and returns the exit status when either fails.
std::optional<int> OpenChecked(const std::string& theme, std::optional<ThemeReader>& reader,
                               std::ostream& err);
