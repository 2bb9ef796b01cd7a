#include "CaseHint.h"

#include "MediaLine.h"
#include "MediaLookup.h"

#include <dirent.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

std::string FoldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EntryExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The first entry of `folder`, in byte order, that `name` names without regard to case.
std::optional<std::string> FindInFolder(const std::string& folder, std::string_view name,
                                        bool wantFolder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return std::nullopt;
    const std::string wanted = FoldCase(name);
    const bool pattern = !wantFolder && name.find_first_of("*?") != std::string_view::npos;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view candidate = entry->d_name;
        if (candidate == "." || candidate == "..")
            continue;
        std::string folded = FoldCase(candidate);
        if (pattern ? !WildcardMatch(wanted, folded) : folded != wanted)
            continue;
        if (wantFolder && !IsDirectory(folder + std::string(candidate)))
            continue;
        if (!best || candidate < *best)
            best = std::string(candidate);
    }
    return best;
}

} // namespace

std::optional<std::string> FindCaseVariant(const std::string& mediaPath) {
    if (mediaPath.empty() || mediaPath.find('\0') != std::string::npos || MediaExists(mediaPath))
        return std::nullopt;
    std::vector<std::string_view> parts;
    std::string_view rest = mediaPath;
    for (size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
    }
    parts.push_back(rest);

    // `found` grows one component at a time and always names something that exists.
    std::string found;
    bool changed = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::string_view part = parts[i];
        if (part.empty() || part == "." || part == "..") {
            if (!part.empty() && !IsDirectory(found + std::string(part)))
                return std::nullopt;
            found += part;
        } else if (last ? EntryExists(found + std::string(part))
                        : IsDirectory(found + std::string(part))) {
            found += part;
        } else {
            auto variant = FindInFolder(found, part, !last);
            if (!variant)
                return std::nullopt;
            found += *variant;
            changed = true;
        }
        if (!last)
            found += '/';
    }
    if (!changed)
        return std::nullopt;
    return found;
}

std::optional<std::string> CaseHintFor(const std::string& definitionLine) {
    if (!IsMediaLine(definitionLine))
        return std::nullopt;
    auto variant = FindCaseVariant(std::string(MediaPath(definitionLine)));
    if (!variant)
        return std::nullopt;
    return "Not found as written, but \"" + *variant +
           "\" exists: file names are case-sensitive on this system.";
}
