// SPDX-License-Identifier: MIT
#pragma once
// Writes files beneath one folder and nowhere else: no symbolic link is followed on the way, and
// a FIFO, a device or a file with other hard links already in the folder is left alone.

#include "File.h"
#include "ThemeReader.h"

#include <cstdint>
#include <map>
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

// Refuses `file`, written from empty, unless it holds exactly the `written` bytes: a file system
// may report a truncation it never made (fusefat), leaving old bytes after the new ones.
void RefuseOldBytesAfter(const File& file, std::uint64_t written);

class SafeFolder {
public:
    // Opens the folder `dir`, made first when it is missing. Throws FileError.
    static SafeFolder Open(const std::string& dir);

    // Refuses every write to the file `st` describes, under any name: the file being read.
    void Protect(const struct stat& st);

    // Creates or truncates `path`, which RefusalOf allows, beneath the folder, making its folders
    // as needed. Throws WriteRefused, or FileError when a system call fails.
    File Create(std::string_view path);

    // Writes the content of `file`, packed for the definition line `line`, at `path` as Create
    // does. A path that reaches a file already written this way, under another spelling of its
    // name or another letter case where the file system ignores case, leaves that file as it is:
    // with the same bytes that is no fault, with others it is refused. Throws WriteRefused, or
    // FileError when a system call or a read of the theme fails.
    void WritePacked(std::string_view path, ThemeReader& reader, const PackedFile& file,
                     std::string_view line);

    // A file written by WritePacked: what it holds, and for which line.
    struct Written {
        PackedFile file;
        std::string line;
    };
    // What WritePacked wrote into `file`, opened beneath the folder as `path`, if it did. Throws
    // FileError.
    std::optional<Written> WrittenAs(const File& file, std::string_view path) const;

    const std::string& Path() const { return path_; }

private:
    using Identity = std::pair<dev_t, ino_t>;

    SafeFolder(File root, std::string path) : root_(std::move(root)), path_(std::move(path)) {}
    // Opens `path` beneath the folder for writing, made when missing, after the refusals of
    // Create but before any byte of it changes; `st` learns which file it is.
    File Reach(std::string_view path, struct stat& st);
    File OpenIn(int folder, const std::string& name, const std::string& shown, struct stat& st);
    // The file written as `path`, which `st` describes, among those WritePacked wrote: by its
    // identity, or by a name that differs only in letter case where the file system takes both
    // names for one file while numbering each on its own (fusefat).
    std::map<Identity, Written>::const_iterator Find(std::string_view path,
                                                     const struct stat& st) const;

    File root_;
    std::string path_;
    std::optional<Identity> protected_;
    std::map<Identity, Written> written_;
    // Each path WritePacked wrote, by its name with a to z upper-cased: the path and its file.
    std::map<std::string, std::pair<std::string, Identity>> writtenNames_;
};
