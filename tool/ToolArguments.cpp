// SPDX-License-Identifier: MIT
#include "ToolArguments.h"

#include "ToolOutput.h"

#include <ostream>

std::optional<std::vector<std::string>>
Operands(std::string_view command, const std::vector<std::string>& args, std::ostream& err) {
    std::vector<std::string> operands;
    bool options = true;
    for (const std::string& arg : args) {
        if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            UsageError(err, command, std::string(command) + ": unknown option \"" + arg + "\"");
            return std::nullopt;
        } else {
            operands.push_back(arg);
        }
    }
    return operands;
}
