// SPDX-License-Identifier: MIT
#pragma once
// A hint for a media path that was not found only because of letter case: names are compared
// case-sensitively here, while theme definitions were often written where they are not.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Finds case variants, reading each folder's listing once: a run with many missing lines in one
// large folder stays linear. Make one per run, so that it sees the folders as they are then.
class CaseHints {
public:
    // As FindCaseVariant.
    std::optional<std::string> Variant(const std::string& mediaPath);
    // As CaseHintFor.
    std::optional<std::string> For(const std::string& definitionLine);

private:
    struct Listing {
        std::unordered_map<std::string, std::string> firstByFolded; // folded name -> first entry
        std::vector<std::pair<std::string, std::string>> entries;   // (folded, as spelt)
        std::unordered_set<std::string> names;
    };
    static bool ExistsAsSpelt(const Listing& listing, std::string_view name);
    const Listing& ListingOf(const std::string& folder);
    std::optional<std::string> FindInFolder(const std::string& folder, std::string_view name,
                                            bool wantFolder);

    std::unordered_map<std::string, Listing> listings_;
};

// The path of an existing entry that `mediaPath` names when letters a to z are compared without
// regard to case, folder by folder from the working directory (or "/"); nothing when `mediaPath`
// exists as spelt or no such entry exists. "*" and "?" in the last component match as wildcards.
// When several entries fit, the first in byte order is taken. Never throws for a missing folder.
std::optional<std::string> FindCaseVariant(const std::string& mediaPath);

// The tooltip for a definition line listed as not found: names the file its media path matches
// in another letter case, or nothing when there is none.
std::optional<std::string> CaseHintFor(const std::string& definitionLine);
