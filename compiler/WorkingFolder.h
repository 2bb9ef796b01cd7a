// SPDX-License-Identifier: MIT
#pragma once
// The run's hold on its working folder: one run at a time there, and writes only into files that
// are the run's own. The folder may come from someone else (an unpacked archive), so nothing found
// under the run's file names is trusted.

#include "File.h"
#include "PathParts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

// The fixed names: the definition file, read in the theme folder, and the run's own files.
inline constexpr const char* kDefinitionFileName = "Theme.Dat";
inline constexpr const char* kLogFileName = "Compile.Log";
inline constexpr const char* kImageFileName = "Images.tmp";
inline constexpr const char* kIndexFileName = "Images.Idx";

// Where a run writes its own files, "Compile.Log", "Images.tmp" and "Images.Idx": the working
// directory, as the window's runs do, or a folder of their own, so that the theme folder (the
// working directory, where "Theme.Dat" and the media files are read) is only read.
struct WorkFolder {
    std::string path; // "" for the working directory

    // The run's file `name` in this folder.
    std::string Name(const std::string& name) const { return JoinPath(path, name); }
};

// Holds the folder of a run's own files for one run; while held, another run there is refused.
class WorkingFolderLock {
public:
    // Locks `work` through its "Compile.Log", created if missing but not emptied, so that a
    // folder without read permission still compiles; call after CheckWorkingFiles(work).
    // Throws when another run holds it.
    static WorkingFolderLock Take(const WorkFolder& work);

private:
    explicit WorkingFolderLock(File log) : log_(std::move(log)) {}
    File log_;
};

// Refuses the run, before it touches anything, when "Compile.Log", "Images.tmp" or "Images.Idx"
// in `work` is anything but absent or a regular file of one name that is not the definition file.
void CheckWorkingFiles(const WorkFolder& work);

// Creates or empties the run's own file `name` in `work`, checking the opened file itself so that
// a link or another file swapped in after CheckWorkingFiles() is refused before it is emptied.
// Refuses a file that reports itself emptied but is not.
File CreateWorkingFile(const WorkFolder& work, const std::string& name);

// Opens the run's own file `name` in `work` to be written over from its start, created if
// missing, checked as CreateWorkingFile() checks it, but not emptied: freeing a large file and
// taking as much again costs a discard on a disk mounted with one and the pages of a tmpfs, where
// writing over keeps them. CloseWrittenOver() or CutOnFailure cuts it to what was written.
File OpenWorkingFileToWriteOver(const WorkFolder& work, const std::string& name);

// Cuts the run's own file `name`, written over from its start through `writer`, to what was
// written, and closes it. A file system that reports the cut without making it (fusefat) gets a
// new file under the name that holds what was written.
void CloseWrittenOver(const WorkFolder& work, const std::string& name, FileWriter& writer);

// Cuts a file written over from its start through `writer` back to the bytes kept so far when it
// is still open as this goes, that is when the run leaves with an error before
// CloseWrittenOver(): no bytes of an earlier run may follow the records of this one. Reports
// nothing, as the error that ends the run is the one to tell.
class CutOnFailure {
public:
    CutOnFailure(FileWriter& writer, std::uint64_t kept) : writer_(writer), kept_(kept) {}
    CutOnFailure(const CutOnFailure&) = delete;
    CutOnFailure& operator=(const CutOnFailure&) = delete;
    ~CutOnFailure();
    // Keeps everything written so far.
    void Keep() { kept_ = writer_.Position(); }

private:
    FileWriter& writer_;
    std::uint64_t kept_;
};

// Refuses the run when the run's own file `name`, written through `writer` from empty, holds more
// than was written: a file system that took an emptying back would leave old bytes after the new.
void CheckWrittenWhole(const WorkFolder& work, const std::string& name, FileWriter& writer);
