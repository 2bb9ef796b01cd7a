// SPDX-License-Identifier: MIT
#pragma once
// How the commands of themetool read their arguments: getopt_long, taking only whole names.

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// An option a command takes, by its long name ("depfile" for "--depfile"), its letter ('C' for
// "-C") or both.
struct OptionName {
    const char* longName; // nullptr for a letter alone
    char letter;          // 0 for a long name alone
    bool takesValue;
};

inline constexpr int kUnknownOption = -1;

// One option as the command line gives it.
struct GivenOption {
    int option;        // the index among the command's OptionNames, or kUnknownOption
    std::string value; // "" when missing; for an unknown option, the argument as it stands
};

struct Arguments {
    std::vector<GivenOption> options; // in the order given
    std::vector<std::string> operands;
};

// Reads `args` against `names`: options and operands may come in any order, "--" ends the
// options and "-" is an operand. Only whole names are taken: an abbreviation ("--dep"), a value
// given to an option that takes none ("--strict=yes") and letters run together ("-qC") are
// unknown options, given as the whole argument. A value follows its long name after "=" or as
// the next argument, and its letter directly, after "=" or as the next argument ("-Cx", "-C=x",
// "-C x"); a missing one is given as "".
Arguments ReadArguments(const std::vector<std::string>& args, std::span<const OptionName> names);

// Reports `arg`, an option that `command` does not know, as a usage error; returns kExitFailure.
int UnknownOption(std::ostream& err, std::string_view command, std::string_view arg);

// Reports the first unknown option of `given` as UnknownOption does; false when there is none.
bool RefusedUnknownOption(std::ostream& err, std::string_view command, const Arguments& given);

// The operands of `args` for a command that takes no options; an option is a usage error
// (reported to `err`).
std::optional<std::vector<std::string>>
Operands(std::string_view command, const std::vector<std::string>& args, std::ostream& err);
