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

// What a write does with a file already in the folder whose bytes are not the new ones.
enum class ExistingFile { kLeaveAlone, kReplace };

// What became of a file written beneath the folder.
enum class WriteResult {
    kWritten,
    kSameBytes, // already there with the very bytes: nothing written
    kLeftAlone, // already there with other bytes, kept as ExistingFile::kLeaveAlone asks
};

// Whether `file`, open for reading, holds exactly the content of `packed`. Throws FileError.
bool HoldsPacked(File& file, ThemeReader& reader, const PackedFile& packed);

// Whether `file`, open for reading, holds `bytes` at `offset`. Throws FileError.
bool HoldsAt(File& file, std::uint64_t offset, std::string_view bytes);

// Refuses `file`, written from empty, unless it holds exactly the `written` bytes: a file system
// may report a truncation it never made (fusefat), leaving old bytes after the new ones.
void RefuseOldBytesAfter(const File& file, std::uint64_t written);

class SafeFolder {
public:
    // Opens the folder `dir`, made first when it is missing. Throws FileError.
    static SafeFolder Open(const std::string& dir);

    // Refuses every write to the file `st` describes, under any name: the file being read.
    void Protect(const struct stat& st);

    // Opens `path`, which RefusalOf allows, beneath the folder to be written, as it is, making it
    // and its folders as needed; `created` tells whether it was made. A file that was there is
    // open for reading too, where it may be read. Throws WriteRefused, or FileError when a
    // system call fails.
    File Open(std::string_view path, bool& created);

    // The regular file at `path` beneath the folder, open for reading, if one is there that a
    // write would reach; nothing when it is missing or would be refused. Makes nothing. Throws
    // FileError when a system call fails.
    std::optional<File> Existing(std::string_view path);

    // Writes the content of `file`, packed for the definition line `line`, at `path` as Open
    // reaches it. A file already there with other bytes is left alone or replaced, as `existing`
    // says. A path that reaches a file already written this way, under another spelling of its
    // name or another letter case where the file system ignores case, leaves that file as it is:
    // with the same bytes that is no fault, with others it is refused. Throws WriteRefused, or
    // FileError when a system call or a read of the theme fails.
    WriteResult WritePacked(std::string_view path, ThemeReader& reader, const PackedFile& file,
                            std::string_view line, ExistingFile existing);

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
    // Open but before any byte of it changes; `st` learns which file it is, `created` whether it
    // was made.
    File Reach(std::string_view path, struct stat& st, bool& created);
    File OpenIn(int folder, const std::string& name, const std::string& shown, struct stat& st,
                bool& created);
    // Whether `st` is the file Protect names.
    bool IsProtected(const struct stat& st) const;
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
