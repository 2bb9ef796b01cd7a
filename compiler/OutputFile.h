// SPDX-License-Identifier: MIT
#pragma once
// The theme file is written into an unnamed file beside its target and given a name and renamed
// over the target only once complete, so a failed or killed run leaves a previous file untouched
// and nothing of its own behind.

#include "File.h"

#include <functional>
#include <string>
#include <sys/stat.h>

class OutputFile {
public:
    // Resolves symbolic links in `path`, refuses a target that exists but is not a regular file
    // or that this user could not write in place, and creates the unnamed file in the target's
    // folder (a hidden named one where the file system has no unnamed files).
    explicit OutputFile(const std::string& path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes a named temporary file unless Commit() succeeded.
    ~OutputFile();

    FileWriter& Writer() { return writer_; }
    // Flushes, gives the new file the old one's owner, group and permission bits, runs
    // `beforeRename`, names and closes the file, and renames it over the target.
    void Commit(const std::function<void()>& beforeRename = {});

    const std::string& TargetPath() const { return target_; }
    // The temporary file's name; empty while the file has none.
    const std::string& TemporaryPath() const { return temporary_; }

private:
    void GiveName();

    std::string target_;
    std::string temporary_;
    bool replacesExisting_ = false;
    struct stat existing_ = {};
    FileWriter writer_;
    bool committed_ = false;
};

// The file `path` names once every symbolic link on the way is followed (also a dangling one).
// Throws "Invalid filename" on a link loop.
std::string ResolveOutputPath(const std::string& path);
