// SPDX-License-Identifier: MIT
#include "CaseHint.h"

#include "MediaLine.h"
#include "Sys.h"

#include <climits>
#include <sys/stat.h>
#include <vector>

std::string CaseHints::Located(const std::string& path) const {
    return folder_.empty() || path.starts_with('/') ? path : folder_ + path;
}

bool CaseHints::IsFolder(const std::string& path) {
    struct stat st;
    return Sys::Stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first entry of `folder`, in byte order, that `name` names without regard to case.
std::optional<std::string> CaseHints::FindInFolder(const std::string& folder, std::string_view name,
                                                   bool wantFolder) {
    const FolderListing& listing = listings_.Of(Located(folder));
    const bool pattern = !wantFolder && HasWildcard(name);
    // A pattern is not folded into a copy: only a name is known to be short.
    const std::string wanted = pattern ? std::string() : AsciiUpperCase(name);
    if (!pattern && !wantFolder) {
        auto it = listing.firstByFolded.find(wanted);
        return it == listing.firstByFolded.end()
                   ? std::nullopt
                   : std::optional<std::string>(listing.entries[it->second].name);
    }
    // Entries are in byte order, so the first that fits is the one to take.
    for (const auto& entry : listing.entries) {
        if (pattern ? !FoldedWildcardMatch(name, entry.folded) : entry.folded != wanted)
            continue;
        if (wantFolder && !IsFolder(Located(folder + entry.name)))
            continue;
        return entry.name;
    }
    return std::nullopt;
}

std::optional<CaseHints::Match> CaseHints::Resolve(std::string_view mediaPath,
                                                   std::string_view separators) {
    if (mediaPath.empty() || mediaPath.find('\0') != std::string::npos)
        return std::nullopt;
    std::vector<std::string_view> parts;
    std::string_view rest = mediaPath;
    for (size_t slash; (slash = rest.find_first_of(separators)) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
    }
    parts.push_back(rest);

    // `match.path` grows one component at a time and always names something that exists.
    Match match;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::string_view part = parts[i];
        std::string& found = match.path;
        // No entry has a longer name, so none is looked for (nor copied) by one.
        if (part.size() > NAME_MAX && !(last && HasWildcard(part)))
            return std::nullopt;
        if (part.empty() || part == "." || part == "..") {
            if (!part.empty() && !IsFolder(Located(found + std::string(part))))
                return std::nullopt;
            found += part;
        } else if (last ? (HasWildcard(part) ? listings_.Of(Located(found)).Matches(part)
                                             : listings_.Of(Located(found)).Has(part))
                        : IsFolder(Located(found + std::string(part)))) {
            found += part;
        } else {
            auto variant = FindInFolder(found, part, !last);
            if (!variant)
                return std::nullopt;
            found += *variant;
            match.caseChanged = true;
        }
        if (!last)
            found += '/';
    }
    return match;
}

bool CaseHints::MayHint(std::string_view definitionLine) {
    return IsMediaLine(definitionLine) && WithinPathMax(MediaPath(definitionLine));
}

std::optional<std::string> CaseHints::For(std::string_view definitionLine) {
    // A line too long for a path is answered without a copy of it.
    if (!MayHint(definitionLine))
        return std::nullopt;
    const std::string_view path = MediaPath(definitionLine);
    auto asWritten = Resolve(path, "/");
    if (asWritten && !asWritten->caseChanged)
        return std::nullopt;
    if (path.find('\\') != std::string_view::npos) {
        if (auto match = Resolve(path, "/\\"))
            return "Not found as written, but \"" + match->path +
                   "\" exists: \"\\\" does not separate folders on this system, \"/\" does" +
                   (match->caseChanged ? ", and file names are case-sensitive." : ".");
    }
    if (!asWritten)
        return std::nullopt;
    return "Not found as written, but \"" + asWritten->path +
           "\" exists: file names are case-sensitive on this system.";
}
