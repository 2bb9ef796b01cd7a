// SPDX-License-Identifier: MIT
#include "CaseHint.h"

#include "MediaLine.h"
#include "MediaLookup.h"

#include <algorithm>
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

} // namespace

const CaseHints::Listing& CaseHints::ListingOf(const std::string& folder) {
    auto [it, inserted] = listings_.try_emplace(folder);
    if (!inserted)
        return it->second;
    Listing& listing = it->second;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return listing;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        listing.entries.emplace_back(FoldCase(name), std::string(name));
        listing.names.emplace(name);
    }
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [folded, name] : listing.entries)
        listing.firstByFolded.try_emplace(folded, name);
    return listing;
}

// Whether `name` matches an entry as spelt, as the scan's lookup decides it (the listing read
// once stands for a system call a line).
bool CaseHints::ExistsAsSpelt(const Listing& listing, std::string_view name) {
    if (name.find_first_of("*?") == std::string_view::npos)
        return listing.names.count(std::string(name)) > 0;
    if (WildcardMatch(name, ".") || WildcardMatch(name, ".."))
        return true;
    for (const auto& entry : listing.entries)
        if (WildcardMatch(name, entry.second))
            return true;
    return false;
}

// The first entry of `folder`, in byte order, that `name` names without regard to case.
std::optional<std::string> CaseHints::FindInFolder(const std::string& folder, std::string_view name,
                                                   bool wantFolder) {
    const Listing& listing = ListingOf(folder);
    const std::string wanted = FoldCase(name);
    const bool pattern = !wantFolder && name.find_first_of("*?") != std::string_view::npos;
    if (!pattern && !wantFolder) {
        auto it = listing.firstByFolded.find(wanted);
        return it == listing.firstByFolded.end() ? std::nullopt
                                                 : std::optional<std::string>(it->second);
    }
    // Entries are in byte order, so the first that fits is the one to take.
    for (const auto& [folded, candidate] : listing.entries) {
        if (pattern ? !WildcardMatch(wanted, folded) : folded != wanted)
            continue;
        if (wantFolder && !IsDirectory(folder + candidate))
            continue;
        return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> FindCaseVariant(const std::string& mediaPath) {
    return CaseHints().Variant(mediaPath);
}

std::optional<std::string> CaseHintFor(const std::string& definitionLine) {
    return CaseHints().For(definitionLine);
}

std::optional<std::string> CaseHints::Variant(const std::string& mediaPath) {
    if (mediaPath.empty() || mediaPath.find('\0') != std::string::npos)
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
        } else if (last ? ExistsAsSpelt(ListingOf(found), part)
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

std::optional<std::string> CaseHints::For(const std::string& definitionLine) {
    if (!IsMediaLine(definitionLine))
        return std::nullopt;
    auto variant = Variant(std::string(MediaPath(definitionLine)));
    if (!variant)
        return std::nullopt;
    return "Not found as written, but \"" + *variant +
           "\" exists: file names are case-sensitive on this system.";
}
