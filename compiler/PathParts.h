// SPDX-License-Identifier: MIT
#pragma once
// Splitting and joining paths at "/", the only separator the system knows.

#include <string>
#include <string_view>

// `path` up to and including its last "/"; "" when it has none.
inline std::string FolderPart(std::string_view path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// What follows the last "/" of `path`; all of it when it has none.
inline std::string NamePart(std::string_view path) {
    size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// `path` taken from `folder`: an absolute path stays as it is, a relative one follows `folder`
// (with a "/" between them when `folder` lacks one); an empty `folder` leaves `path` as it is.
inline std::string JoinPath(std::string_view folder, std::string_view path) {
    if (folder.empty() || (!path.empty() && path.front() == '/'))
        return std::string(path);
    std::string joined(folder);
    if (joined.back() != '/')
        joined += '/';
    joined += path;
    return joined;
}
