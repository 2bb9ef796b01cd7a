// SPDX-License-Identifier: MIT
#pragma once
// Make-style dependency files, as Make and Ninja both read them back.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A path that a dependency file cannot spell so that both Make and Ninja read back that same name.
class DepFileNameError : public std::runtime_error {
public:
    DepFileNameError(std::string path, const std::string& why);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// `path` as it stands in a dependency file: "$" doubled, " ", "#" and ":" escaped with a
// backslash; nothing when a byte of it has no spelling that both read back the same.
std::optional<std::string> DepFileSpelling(std::string_view path);

// "TARGET: INPUT..." with each input once, in order, one a line; then "INPUT:" for each input
// without a "%", a rule without a command, as gcc -MP gives. Throws DepFileNameError.
std::string DepFileText(const std::string& target, const std::vector<std::string>& inputs);

// Writes DepFileText under a temporary name beside `path` and renames it over `path`, so a
// reader never sees half a file. Throws DepFileNameError or FileError.
void WriteDepFile(const std::string& path, const std::string& target,
                  const std::vector<std::string>& inputs);
