// SPDX-License-Identifier: MIT
#include "MediaLookup.h"

#include "File.h"
#include "MediaLine.h"
#include "PathParts.h"
#include "Sys.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { Sys::Closedir(dir); }
};

// The folder that holds what `path` names, as a path of its own: "." for a bare name.
std::string HoldingFolder(const std::string& path) {
    std::string folder = FolderPart(path);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder.empty() ? "." : folder;
}

// Greedy match with one back-track point: linear in practice, no recursion. `Read` gives a
// pattern byte as it is compared.
template <typename Read>
bool MatchWith(std::string_view pattern, std::string_view name, Read read) {
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || read(pattern[p]) == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool SameFileAnyCase(const std::string& a, const struct stat& aStatus, const std::string& b,
                     const struct stat& bStatus) {
    if (SameFile(aStatus, bStatus))
        return true;
    const std::string aName = NamePart(a);
    const std::string bName = NamePart(b);
    if (aStatus.st_dev != bStatus.st_dev || aName == bName ||
        !std::ranges::equal(aName, bName, {}, AsciiUpper, AsciiUpper))
        return false;
    const std::string aFolder = HoldingFolder(a);
    const std::string bFolder = HoldingFolder(b);
    std::optional<struct stat> aFolderStatus = StatusOf(aFolder);
    std::optional<struct stat> bFolderStatus = StatusOf(bFolder);
    if (!aFolderStatus || !bFolderStatus ||
        !SameFileAnyCase(aFolder, *aFolderStatus, bFolder, *bFolderStatus))
        return false;
    FolderListings listings;
    const FolderListing& listing = listings.Of(FolderPart(a));
    return !(listing.opened && listing.Has(aName) && listing.Has(bName));
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    return MatchWith(pattern, name, [](char c) { return c; });
}

bool FoldedWildcardMatch(std::string_view pattern, std::string_view foldedName) {
    // Folded as it is read, since a pattern may be far longer than any name.
    return MatchWith(pattern, foldedName, AsciiUpper);
}

bool FolderListing::Has(std::string_view name) const {
    auto it =
        std::lower_bound(entries.begin(), entries.end(), name,
                         [](const Entry& entry, std::string_view n) { return entry.name < n; });
    return it != entries.end() && it->name == name;
}

bool FolderListing::Matches(std::string_view pattern) const {
    if (!opened)
        return false;
    if (WildcardMatch(pattern, ".") || WildcardMatch(pattern, ".."))
        return true;
    // Only the entries that begin with the pattern's literal start can match: in byte order they
    // stand together.
    std::string_view prefix = pattern.substr(0, pattern.find_first_of("*?"));
    // And they must end with what follows its last wildcard: a cheap test before the match.
    std::string_view tail = pattern.substr(pattern.find_last_of("*?") + 1);
    auto it =
        std::lower_bound(entries.begin(), entries.end(), prefix,
                         [](const Entry& entry, std::string_view p) { return entry.name < p; });
    for (; it != entries.end() && std::string_view(it->name).substr(0, prefix.size()) == prefix;
         ++it)
        if (std::string_view(it->name).ends_with(tail) && WildcardMatch(pattern, it->name))
            return true;
    return false;
}

const FolderListing& FolderListings::Of(const std::string& folder) {
    auto [it, inserted] = listings_.try_emplace(folder);
    FolderListing& listing = it->second;
    if (!inserted)
        return listing;
    std::unique_ptr<DIR, DirCloser> dir(Sys::Opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return listing;
    listing.opened = true;
    while (const dirent* entry = Sys::Readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            listing.entries.push_back({std::string(name), AsciiUpperCase(name)});
    }
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (size_t i = 0; i < listing.entries.size(); ++i)
        listing.firstByFolded.try_emplace(listing.entries[i].folded, i);
    return listing;
}

bool WithinPathMax(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const size_t folder = slash == std::string_view::npos ? 0 : slash + 1;
    return (HasWildcard(path.substr(folder)) ? folder : path.size()) < PATH_MAX;
}

bool MediaLookup::Exists(std::string_view path) {
    // A line too long for a path is answered without a copy of it.
    if (path.empty() || path.find('\0') != std::string_view::npos || !WithinPathMax(path))
        return false;
    const size_t slash = path.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string_view folder = path.substr(0, path.size() - last.size());
    if (!HasWildcard(last)) {
        struct stat st;
        // lstat: a dangling link is an entry too.
        return Sys::Lstat(std::string(path).c_str(), &st) == 0;
    }
    return listings_.Of(std::string(folder)).Matches(last);
}
