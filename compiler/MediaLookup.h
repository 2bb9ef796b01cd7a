// SPDX-License-Identifier: MIT
#pragma once
// Whether a media path names anything in the file system, and the folder listings that wildcard
// lines and the case hints read: each folder's once per run, however many lines name it.

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

// Matches `name` against `pattern`, where "*" is any run of bytes and "?" any one byte.
bool WildcardMatch(std::string_view pattern, std::string_view name);
// The same for a name whose letters a to z are upper-cased, with the pattern's read so too.
bool FoldedWildcardMatch(std::string_view pattern, std::string_view foldedName);
// Whether `text` holds "*" or "?", so that it names entries by a pattern.
inline bool HasWildcard(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

// Whether the system could name anything by `path`, as far as its length tells: nothing by a path
// of PATH_MAX bytes or more (ENAMETOOLONG), but a pattern in the last component is matched in a
// listing of its folder, so only the folder must be shorter.
bool WithinPathMax(std::string_view path);

// The entries of one folder as read once: sorted by name, in byte order, without "." and "..".
struct FolderListing {
    struct Entry {
        std::string name;
        std::string folded; // a to z upper-cased
    };
    bool opened = false; // false: the folder could not be read, and nothing matches in it
    std::vector<Entry> entries;
    // Folded name -> index of the first entry, in byte order, with that folded name.
    std::unordered_map<std::string, size_t> firstByFolded;

    bool Has(std::string_view name) const;
    // Whether `pattern` matches an entry, or "." or "..", as a directory lookup finds them.
    bool Matches(std::string_view pattern) const;
};

// Folder listings, each read at most once. Make one per run, so that it sees the folders as
// they are then.
class FolderListings {
public:
    // `folder` is "" for the working directory, else a path that ends with "/".
    const FolderListing& Of(const std::string& folder);

private:
    std::unordered_map<std::string, FolderListing> listings_;
};

// Whether the paths `a` and `b` name one file, where `aStatus` and `bStatus` describe the files
// they name: the same device and inode; or, as a file system that does not tell letter case
// apart may number each spelling of a name on its own (fusefat does), names that differ only in
// the case of a to z, in folders that are one by the same test, where the folder does not list
// both. A folder that cannot be listed is taken to list only one.
bool SameFileAnyCase(const std::string& a, const struct stat& aStatus, const std::string& b,
                     const struct stat& bStatus);

// The scan's lookup. Make one per run.
class MediaLookup {
public:
    // True when at least one directory entry of any kind (hidden, a directory, a dangling link,
    // a special file) matches `path`. "*" and "?" are wildcards in the last component only; every
    // other character is literal. A relative path is taken from the working directory. Never
    // throws.
    bool Exists(std::string_view path);

private:
    FolderListings listings_;
};
