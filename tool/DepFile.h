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

// A file that a compile reads or writes, and how a message names it.
struct RunFile {
    std::string path;
    std::string what; // "the definition file \"theme/Theme.Dat\""
};

// A dependency file that would be written over a file of the compile.
class DepFileClash : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws DepFileClash naming the first of `files` that writing `depfile` would write over: the
// same file once symbolic links are followed (by device and inode), or, where either does not
// exist yet, the same name in the same folder. A path that cannot be looked at is compared by
// what can be.
void RefuseDepFileOver(const std::string& depfile, const std::vector<RunFile>& files);

// A dependency file written just before the theme file replaces its previous one, and put back
// as it was when that replacement then fails.
class DepFileUpdate {
public:
    explicit DepFileUpdate(std::string path) : path_(std::move(path)) {}
    DepFileUpdate(const DepFileUpdate&) = delete;
    DepFileUpdate& operator=(const DepFileUpdate&) = delete;
    // Removes the copy of what the file held, unless a failed Undo() left it for the user.
    ~DepFileUpdate();

    // Keeps a copy of what the file holds now in a hidden file beside it, then writes `text`
    // under a temporary name beside the path and renames it over the path, so a reader never
    // sees half a file. Throws FileError.
    void Write(const std::string& text);
    // Write() where RefuseDepFileOver(path, files) allowed it: undone, with DepFileClash, where a
    // file of `files` that did not exist does once it is written, as the file system takes both
    // names for one and that file would replace it. Throws FileError.
    void Write(const std::string& text, const std::vector<RunFile>& files);
    // After Write(), puts back what the file held, or removes it where there was none; nothing
    // otherwise. Throws FileError, and what the file held then stays in the file KeptAs() names.
    void Undo();
    const std::string& KeptAs() const { return kept_; }

private:
    std::string path_;
    std::string kept_; // the copy of what the file held; "" where it held nothing
    bool written_ = false;
    bool keepCopy_ = false;
};
