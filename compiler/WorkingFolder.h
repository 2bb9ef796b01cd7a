// SPDX-License-Identifier: MIT
#pragma once
// The run's hold on its working folder: one run at a time there, and writes only into files that
// are the run's own. The folder may come from someone else (an unpacked archive), so nothing found
// under the run's file names is trusted.

#include "File.h"

#include <string>
#include <sys/stat.h>

// Holds the working folder for one run; while held, another run there is refused.
class WorkingFolderLock {
public:
    // Locks the working folder; throws when another run holds it.
    static WorkingFolderLock Take();

private:
    explicit WorkingFolderLock(File folder) : folder_(std::move(folder)) {}
    File folder_;
};

// Refuses the run, before it touches anything, when "Compile.Log", "Images.tmp" or "Images.Idx"
// is anything but absent or a regular file of one name that is not the definition file.
void CheckWorkingFiles();

// Creates or empties the run's own file `name`, checking the opened file itself so that a link or
// another file swapped in after CheckWorkingFiles() is refused before it is emptied.
File CreateWorkingFile(const std::string& name);

// True when both describe the same file (device and inode).
inline bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
