// SPDX-License-Identifier: MIT
#include "JsonOutput.h"

#include "ToolArguments.h"
#include "ToolOutput.h"

#include <ostream>

namespace {

bool InRange(std::string_view bytes, size_t i, unsigned char low, unsigned char high) {
    if (i >= bytes.size())
        return false;
    auto byte = static_cast<unsigned char>(bytes[i]);
    return byte >= low && byte <= high;
}

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0: no overlong form, no
// surrogate, nothing above U+10FFFF.
size_t Utf8Length(std::string_view bytes) {
    auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80)
        return 1;
    // The range of the second byte after each lead byte; every later byte is 80..BF.
    unsigned char low = 0x80, high = 0xBF;
    size_t length;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (!InRange(bytes, 1, low, high))
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (!InRange(bytes, i, 0x80, 0xBF))
            return 0;
    return length;
}

} // namespace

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
        if (option.value == "json") {
            format = OutputFormat::Json;
        } else if (option.value == "text") {
            format = OutputFormat::Text;
        } else {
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
    operands = std::move(given.operands);
    return format;
}

std::string JsonText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        if (size_t length = Utf8Length(bytes)) {
            text += bytes.substr(0, length);
            bytes.remove_prefix(length);
            continue;
        }
        auto byte = static_cast<unsigned char>(bytes[0]);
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
