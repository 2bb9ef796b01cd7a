// SPDX-License-Identifier: MIT
#pragma once
// The theme file is written under a temporary name beside its target and renamed over it only
// once complete, so a failed run leaves a previous file untouched.

#include "File.h"

#include <functional>
#include <string>

class OutputFile {
public:
    // Resolves symbolic links in `path`, refuses a target that exists but is not a regular file,
    // and creates the temporary file in the target's folder.
    explicit OutputFile(const std::string& path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless Commit() succeeded.
    ~OutputFile();

    FileWriter& Writer() { return writer_; }
    // Flushes, keeps the old file's permission bits, closes, runs `beforeRename`, and renames over
    // the target.
    void Commit(const std::function<void()>& beforeRename = {});

    const std::string& TargetPath() const { return target_; }
    const std::string& TemporaryPath() const { return temporary_; }

private:
    std::string target_;
    std::string temporary_;
    bool replacesExisting_ = false;
    unsigned existingMode_ = 0;
    FileWriter writer_;
    bool committed_ = false;
};

// The file `path` names once every symbolic link on the way is followed (also a dangling one).
// Throws "Invalid filename" on a link loop.
std::string ResolveOutputPath(const std::string& path);
