// SPDX-License-Identifier: MIT
#pragma once
// Whether a media path names anything in the file system.

#include <string>

// True when at least one directory entry of any kind (hidden, a directory, a dangling link, a
// special file) matches `path`. "*" and "?" are wildcards in the last component only; every other
// character is literal. A relative path is taken from the working directory. Never throws.
bool MediaExists(const std::string& path);

// Matches `name` against `pattern`, where "*" is any run of bytes and "?" any one byte.
bool WildcardMatch(std::string_view pattern, std::string_view name);
