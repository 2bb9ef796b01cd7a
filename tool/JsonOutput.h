// SPDX-License-Identifier: MIT
#pragma once
// The machine-readable output of list and verify: one JSON object on one line.

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class OutputFormat { Text, Json };

// Takes "--format=FORMAT" and "--format FORMAT" (before any "--") out of `args` and returns the
// last one given, text when none is; reports a missing or unknown FORMAT to `err` and gives
// nothing.
std::optional<OutputFormat> TakeFormat(std::string_view command, std::vector<std::string>& args,
                                       std::ostream& err);

// `bytes` as a JSON string's text: every valid UTF-8 sequence as it is, and each other byte as
// the character of its Latin-1 code point (0xE9 is U+00E9), so that any name can be printed.
std::string JsonText(std::string_view bytes);

// Writes `object` compactly on one line, control characters escaped, non-ASCII as UTF-8.
void PrintJson(std::ostream& out, const nlohmann::json& object);
