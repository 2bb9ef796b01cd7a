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

// Reads the arguments of a command whose one option is "--format FORMAT" ("--format=FORMAT"):
// returns the last FORMAT given, text when none is, and sets `operands`. Reports a missing or
// unknown FORMAT, or else any other option, to `err` and gives nothing.
std::optional<OutputFormat> ReadFormatAndOperands(std::string_view command,
                                                  const std::vector<std::string>& args,
                                                  std::vector<std::string>& operands,
                                                  std::ostream& err);

// `bytes` as a JSON string's text: every valid UTF-8 sequence as it is, and each other byte as
// the character of its Latin-1 code point (0xE9 is U+00E9), so that any name can be printed.
std::string JsonText(std::string_view bytes);

// Writes `value` compactly, control characters escaped, non-ASCII as UTF-8; every string in it
// has gone through JsonText.
void WriteJson(std::ostream& out, const nlohmann::json& value);

// Writes `object` as WriteJson does, on a line of its own.
void PrintJson(std::ostream& out, const nlohmann::json& object);
