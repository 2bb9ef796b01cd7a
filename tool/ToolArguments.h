// SPDX-License-Identifier: MIT
#pragma once
// How the commands of themetool read their arguments.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The operands among `args`: "--" ends the options, and since these commands take none, any
// other argument that begins with "-" is refused as a usage error (reported to `err`).
std::optional<std::vector<std::string>>
Operands(std::string_view command, const std::vector<std::string>& args, std::ostream& err);
