// SPDX-License-Identifier: MIT
#include "DepFile.h"

#include "OutputFile.h"

#include <set>

namespace {

// Read the same, unescaped, by Make and Ninja alike.
bool IsPlain(unsigned char c) {
    if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!%()+,-./@[]_{}~").find(static_cast<char>(c)) !=
           std::string_view::npos;
}

// Backslashes are plain bytes unless their run ends the name or stands before a byte that is
// escaped: Make and Ninja read such a run each their own way.
bool BackslashesEscape(std::string_view path, size_t at) {
    size_t end = path.find_first_not_of('\\', at);
    return end == std::string_view::npos ||
           std::string_view(" #:").find(path[end]) != std::string_view::npos;
}

} // namespace

DepFileNameError::DepFileNameError(std::string path, const std::string& why)
    : std::runtime_error(why), path_(std::move(path)) {}

std::optional<std::string> DepFileSpelling(std::string_view path) {
    if (path.empty())
        return std::nullopt;
    std::string spelled;
    spelled.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '$') {
            spelled += "$$";
        } else if (c == ' ' || c == '#' || c == ':') {
            spelled += '\\';
            spelled += c;
        } else if (c == '\\') {
            // Each side reads backslashes before these bytes its own way.
            if (BackslashesEscape(path, i))
                return std::nullopt;
            spelled += c;
        } else if (IsPlain(static_cast<unsigned char>(c))) {
            spelled += c;
        } else {
            return std::nullopt;
        }
    }
    return spelled;
}

std::string DepFileText(const std::string& target, const std::vector<std::string>& inputs) {
    auto spell = [](const std::string& path) {
        if (auto spelled = DepFileSpelling(path))
            return *spelled;
        throw DepFileNameError(path, "Make and Ninja cannot both read this name back from a "
                                     "dependency file");
    };
    std::string text = spell(target) + ":";
    // As gcc -MP writes them: a rule of its own for each input, so that Make, once an input is
    // deleted, runs the command again (which then reports it) instead of stopping for want of a
    // rule to make it. Not for a name with "%", which Make would take for a pattern; its escaped
    // spelling Ninja would take for another output.
    std::string phony;
    std::set<std::string> seen;
    for (const std::string& input : inputs) {
        if (!seen.insert(input).second)
            continue;
        std::string spelled = spell(input);
        text += " \\\n  ";
        text += spelled;
        if (spelled.find('%') == std::string::npos)
            phony += "\n" + spelled + ":\n";
    }
    text += '\n';
    return text + phony;
}

void WriteDepFile(const std::string& path, const std::string& target,
                  const std::vector<std::string>& inputs) {
    std::string text = DepFileText(target, inputs);
    OutputFile file(path);
    file.Writer().Write(text);
    file.Commit();
}
