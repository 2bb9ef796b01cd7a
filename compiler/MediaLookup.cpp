// SPDX-License-Identifier: MIT
#include "MediaLookup.h"

#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

} // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    // Greedy match with one back-track point: linear in practice, no recursion.
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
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

bool MediaExists(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    size_t slash = path.find_last_of('/');
    std::string_view last = slash == std::string::npos ? std::string_view(path)
                                                       : std::string_view(path).substr(slash + 1);
    if (last.find_first_of("*?") == std::string_view::npos) {
        struct stat st;
        // lstat: a dangling link is an entry too.
        return ::lstat(path.c_str(), &st) == 0;
    }
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir.get()))
        if (WildcardMatch(last, entry->d_name))
            return true;
    return false;
}
