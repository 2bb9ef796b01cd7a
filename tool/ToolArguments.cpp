// SPDX-License-Identifier: MIT
#include "ToolArguments.h"

#include "ToolOutput.h"

#include <algorithm>
#include <getopt.h>
#include <ostream>

namespace {

// getopt_long's value for the long name of names[i]: above every letter.
constexpr int kLongNames = 256;

// The index among `names` of what getopt_long returned for an option (a letter or a long name's
// value), or kUnknownOption.
int IndexOf(int found, std::span<const OptionName> names) {
    if (found >= kLongNames)
        return found - kLongNames;
    for (size_t i = 0; i < names.size(); ++i)
        if (found != 0 && names[i].letter == found)
            return static_cast<int>(i);
    return kUnknownOption;
}

// Whether `arg` spells `name` whole, where getopt_long would also take an abbreviation of a long
// name and letters run together.
bool SpelledWhole(std::string_view arg, const OptionName& name) {
    if (arg.starts_with("--"))
        return name.longName && arg.substr(2, arg.find('=') - 2) == name.longName;
    return arg.size() > 1 && arg[1] == name.letter && (name.takesValue || arg.size() == 2);
}

} // namespace

Arguments ReadArguments(const std::vector<std::string>& args, std::span<const OptionName> names) {
    // getopt_long takes the C strings of a main(); argv[0] would only name the program in its own
    // messages, which are off.
    std::vector<std::string> strings{kProgram};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(strings.size());

    // "-": each operand comes back in its place, also under POSIXLY_CORRECT; ":": a missing value
    // is told from an unknown option.
    std::string letters = "-:";
    std::vector<option> longNames;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].letter) {
            letters += names[i].letter;
            if (names[i].takesValue)
                letters += ':';
        }
        if (names[i].longName)
            longNames.push_back({names[i].longName,
                                 names[i].takesValue ? required_argument : no_argument, nullptr,
                                 kLongNames + static_cast<int>(i)});
    }
    longNames.push_back({nullptr, 0, nullptr, 0});

    Arguments given;
    opterr = 0;
    // 0, not 1: glibc then starts afresh, as a process may read arguments more than once.
    optind = 0;
    for (;;) {
        // The argument being read: getopt_long moves past it only when it is done with it.
        const int at = std::max(optind, 1);
        const int found =
            getopt_long(argc, argv.data(), letters.c_str(), longNames.data(), nullptr);
        if (found == -1)
            break;
        if (found == 1) {
            given.operands.emplace_back(optarg);
            continue;
        }
        const std::string_view arg = argv[at];
        const int index = IndexOf(found == '?' || found == ':' ? optopt : found, names);
        if (found == '?' || index == kUnknownOption || !SpelledWhole(arg, names[index])) {
            given.options.push_back({kUnknownOption, std::string(arg)});
        } else if (found == ':' || !names[index].takesValue) {
            given.options.push_back({index, ""});
        } else {
            std::string_view value = optarg;
            // "-C=x" is "-C x", as a value in the letter's own argument may follow an "=".
            if (!arg.starts_with("--") && optarg == argv[at] + 2 && value.starts_with('='))
                value.remove_prefix(1);
            given.options.push_back({index, std::string(value)});
        }
    }
    for (int i = optind; i < argc; ++i)
        given.operands.emplace_back(argv[i]);
    return given;
}

int UnknownOption(std::ostream& err, std::string_view command, std::string_view arg) {
    return UsageError(err, command,
                      std::string(command) + ": unknown option \"" + std::string(arg) + "\"");
}

bool RefusedUnknownOption(std::ostream& err, std::string_view command, const Arguments& given) {
    for (const GivenOption& option : given.options) {
        if (option.option == kUnknownOption) {
            UnknownOption(err, command, option.value);
            return true;
        }
    }
    return false;
}

std::optional<std::vector<std::string>>
Operands(std::string_view command, const std::vector<std::string>& args, std::ostream& err) {
    Arguments given = ReadArguments(args, {});
    if (RefusedUnknownOption(err, command, given))
        return std::nullopt;
    return std::move(given.operands);
}
