// SPDX-License-Identifier: MIT
#pragma once
// Hints for a media path that was not found only because it was written for another system:
// names here are compared case-sensitively and "/" alone separates folders, while theme
// definitions were often written where letter case does not matter and "\" separates folders.

#include "MediaLookup.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Reads each folder's listing once: a run with many missing lines in one large folder stays
// linear. Make one per run, so that it sees the folders as they are then.
class CaseHints {
public:
    // Relative media paths start from `folder`: "" for the working directory, else a path that
    // ends with "/" (so that hints can be asked for once the working directory has moved on).
    explicit CaseHints(std::string folder = {}) : folder_(std::move(folder)) {}

    // The hint for a definition line listed as not found, as the window's tooltip and the
    // command line show it: names the existing entry that its media path names when letters a to
    // z are compared without regard to case, or with each "\" read as "/", or both. Nothing when
    // the line names no media, its path exists as written, or no such entry exists. "*" and "?"
    // in the last component match as wildcards; of several fits, the first in byte order is named.
    std::optional<std::string> For(std::string_view definitionLine);
    // False when For gives nothing for `definitionLine` whatever the folders hold: it names no
    // media, or its path is too long for the lookup to find, also as a hint would spell it.
    static bool MayHint(std::string_view definitionLine);

private:
    struct Match {
        std::string path;
        bool caseChanged = false;
    };
    // `mediaPath`, split at each of `separators`, matched folder by folder from the working
    // directory (or "/"), letter case ignored where the name as spelt does not exist.
    std::optional<Match> Resolve(std::string_view mediaPath, std::string_view separators);
    bool IsFolder(const std::string& path);
    std::optional<std::string> FindInFolder(const std::string& folder, std::string_view name,
                                            bool wantFolder);

    // Where `path`, relative to the media paths' folder or absolute, is in the file system.
    std::string Located(const std::string& path) const;

    std::string folder_;
    FolderListings listings_;
};
