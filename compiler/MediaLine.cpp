// SPDX-License-Identifier: MIT
#include "MediaLine.h"

#include <cstring>

namespace {

// A byte matches an extension's when it is that letter in either case.
bool MatchesUpper(std::string_view text, std::string_view upper) {
    if (text.size() < upper.size())
        return false;
    for (size_t i = 0; i < upper.size(); ++i)
        if (AsciiUpper(text[i]) != upper[i])
            return false;
    return true;
}

} // namespace

bool IsMediaLine(std::string_view line) {
    // One pass over the full stops instead of five searches of an upper-cased copy.
    for (const char* dot = static_cast<const char*>(std::memchr(line.data(), '.', line.size()));
         dot != nullptr;) {
        size_t at = static_cast<size_t>(dot - line.data()) + 1;
        std::string_view rest = line.substr(at);
        for (const MediaExtension& extension : kMediaExtensions)
            if (MatchesUpper(rest, extension.name))
                return true;
        dot = static_cast<const char*>(std::memchr(rest.data(), '.', rest.size()));
    }
    return false;
}

std::string_view MediaPath(std::string_view line) {
    size_t equals = line.find('=');
    return equals == std::string_view::npos ? line : line.substr(equals + 1);
}

std::string AsciiUpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = AsciiUpper(c);
    return upper;
}
