// SPDX-License-Identifier: MIT
#include "JsonOutput.h"

#include "EscapeName.h"
#include "ToolArguments.h"
#include "ToolOutput.h"

#include <ostream>

std::optional<OutputFormat> ReadFormatAndOperands(std::string_view command,
                                                  const std::vector<std::string>& args,
                                                  std::vector<std::string>& operands,
                                                  std::ostream& err) {
    static constexpr OptionName kFormat[] = {{"format", 0, true}};
    Arguments given = ReadArguments(args, kFormat);
    OutputFormat format = OutputFormat::Text;
    // Every FORMAT is checked before another option is refused, wherever it stands.
    for (const GivenOption& option : given.options) {
        if (option.option == kUnknownOption)
            continue;
        // Later values override earlier ones: "--format=json --format=text" gives text.
        if (option.value == "json") {
            format = OutputFormat::Json;
        } else if (option.value == "text") {
            format = OutputFormat::Text;
        } else {
            // An empty value gets a message of its own. Either way, nothing is written to
            // `operands`.
            UsageError(err, command,
                       std::string(command) +
                           (option.value.empty()
                                ? ": --format needs text or json"
                                : ": unknown format \"" + option.value + "\" (text or json)"));
            return std::nullopt;
        }
    }
    if (RefusedUnknownOption(err, command, given))
        return std::nullopt;
    // `operands` is set only once every check has passed.
    operands = std::move(given.operands);
    return format;
}

std::string JsonText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    // Each pass takes one whole valid sequence or one byte, so the loop always advances.
    while (!bytes.empty()) {
        if (size_t length = Utf8Length(bytes)) {
            text += bytes.substr(0, length);
            bytes.remove_prefix(length);
            continue;
        }
        auto byte = static_cast<unsigned char>(bytes[0]);
        // A byte that starts no valid sequence becomes two UTF-8 bytes. For 0xE9: 0xC0|(0xE9>>6)
        // gives 0xC3, and 0x80|(0xE9&0x3F) gives 0xA9.
        text += static_cast<char>(0xC0 | byte >> 6);
        text += static_cast<char>(0x80 | (byte & 0x3F));
        bytes.remove_prefix(1);
    }
    return text;
}

void WriteJson(std::ostream& out, const nlohmann::json& value) {
    // Every string went through JsonText, so the strict handler never throws.
    out << value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

void PrintJson(std::ostream& out, const nlohmann::json& object) {
    WriteJson(out, object);
    out << '\n';
}
