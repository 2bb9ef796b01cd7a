// SPDX-License-Identifier: MIT
#pragma once
// Writes files beneath one folder and nowhere else: no symbolic link is followed on the way, and
// a FIFO, a device or a file with other hard links already in the folder is left alone.

#include "File.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

// Why `path` may not be written beneath the folder, or nothing when it may.
std::optional<std::string> RefusalOf(std::string_view path);

// A write beneath the folder that was refused rather than failed, with the reason.
struct WriteRefused {
    std::string reason;
};

class SafeFolder {
public:
    // Opens the folder `dir`, made first when it is missing. Throws FileError.
    static SafeFolder Open(const std::string& dir);

    // Refuses every write to the file `st` describes, under any name: the file being read.
    void Protect(const struct stat& st);

    // Creates or truncates `path`, which RefusalOf allows, beneath the folder, making its folders
    // as needed. Throws WriteRefused, or FileError when a system call fails.
    File Create(std::string_view path);
    const std::string& Path() const { return path_; }

private:
    SafeFolder(File root, std::string path) : root_(std::move(root)), path_(std::move(path)) {}
    File CreateIn(int folder, const std::string& name, const std::string& shown);

    File root_;
    std::string path_;
    std::optional<std::pair<dev_t, ino_t>> protected_;
};
