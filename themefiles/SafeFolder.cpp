// SPDX-License-Identifier: MIT
#include "SafeFolder.h"

#include "FileError.h"
#include "MediaLine.h"
#include "MediaLookup.h"
#include "PathParts.h"
#include "Sys.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kInTheWay =
    "refused: a symbolic link or a file is in the way; links are not followed";

// O_NOFOLLOW met a link, or a file stands where the path needs a folder.
bool IsInTheWay(int err) {
    // ELOOP is what O_NOFOLLOW gives for a symbolic link. ENOTDIR comes when a file stands where a
    // folder is needed, or when O_DIRECTORY meets a file.
    return err == ELOOP || err == ENOTDIR;
}

// Opens `name` in `folder`, never through a link; a missing file gives -1 with errno ENOENT.
int OpenIfThere(int folder, const std::string& name, int flags, const std::string& shown) {
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of child processes.
    int fd = Sys::Openat(folder, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0);
    if (fd >= 0 || errno == ENOENT)
        return fd;
    if (IsInTheWay(errno))
        throw WriteRefused{kInTheWay};
    // What a FIFO without a reader gives instead of blocking.
    if (errno == ENXIO)
        throw WriteRefused{"refused: not a regular file"};
    // Any other failure becomes ErrorFromErrno's error for errno, naming the shown path.
    throw ErrorFromErrno(errno, shown);
}

// The same, where a missing file is an error too.
int OpenAt(int folder, const std::string& name, int flags, const std::string& shown) {
    const int fd = OpenIfThere(folder, name, flags, shown);
    if (fd < 0)
        throw ErrorFromErrno(errno, shown);
    return fd;
}

// Thrown from a comparison's read of the theme at the first byte that differs.
struct Differs {};

// Whether two packed files of one theme hold the same bytes.
bool SameContent(ThemeReader& reader, const PackedFile& a, const PackedFile& b) {
    if (a.size != b.size)
        return false;
    // Two files at one block offset are the same bytes, so the loop is skipped. Otherwise both are
    // compared one chunk of at most kChunkSize at a time, stopping at the first chunk that
    // differs.
    for (std::int64_t done = 0; done < a.size && a.blockOffset != b.blockOffset;) {
        const std::int64_t count = std::min<std::int64_t>(ThemeReader::kChunkSize, a.size - done);
        const std::int64_t at = kInt32Size + done;
        if (reader.ReadText({a.blockOffset + at, count}) !=
            reader.ReadText({b.blockOffset + at, count}))
            return false;
        done += count;
    }
    return true;
}

} // namespace

std::optional<std::string> RefusalOf(std::string_view path) {
    if (path.empty())
        return "the media path is empty";
    if (path.front() == '/')
        return "the media path is absolute";
    if (path.back() == '/')
        return "the media path names a folder";
    // Each part between slashes is checked, the last one too. "a/../b" and ".." are refused, while
    // "a..b" and "./x" pass.
    for (std::string_view rest = path;;) {
        size_t slash = rest.find('/');
        if (rest.substr(0, slash) == "..")
            return "the media path climbs out of the folder with \"..\"";
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    // A NUL would cut the name short once it is handed to the system as a C string.
    if (path.find('\0') != std::string_view::npos)
        return "the media path holds a NUL byte";
    return std::nullopt;
}

SafeFolder SafeFolder::Open(const std::string& dir) {
    if (Sys::Mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        throw ErrorFromErrno(errno, dir);
    return SafeFolder(File::OpenFolder(dir), dir);
}

// Opens the regular file `name` in `folder`, one already there for reading too, so that it can be
// compared. A FIFO is refused without blocking, and a file with other hard links is left alone,
// since one of them may lie outside the folder.
File SafeFolder::OpenIn(int folder, const std::string& name, const std::string& shown,
                        struct stat& st, bool& created) {
    int fd = -1;
    created = false;
    // A file made between the two opens is opened as one that was there.
    for (int attempt = 0; fd < 0 && attempt < 3; ++attempt) {
        // The existing file is opened read-write without truncation, so WritePacked can still
        // compare its bytes. At most three rounds of open-then-create with O_EXCL are tried before
        // EEXIST is thrown.
        fd = OpenIfThere(folder, name, O_RDWR | O_NONBLOCK, shown);
        if (fd >= 0)
            break;
        fd = Sys::Openat(
            folder, name.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
        // A file just made is open for writing only, since it has nothing to compare.
        created = fd >= 0;
        if (fd < 0 && errno != EEXIST)
            throw ErrorFromErrno(errno, shown);
    }
    if (fd < 0)
        throw ErrorFromErrno(EEXIST, shown);
    File file = File::Adopt(fd, shown);
    // The checks run on the open descriptor, so they describe the very file that will be written.
    if (Sys::Fstat(file.Fd(), &st) != 0)
        throw ErrorFromErrno(errno, shown);
    if (!S_ISREG(st.st_mode))
        throw WriteRefused{"refused: not a regular file"};
    if (IsProtected(st))
        throw WriteRefused{"refused: it is the theme file being extracted"};
    if (st.st_nlink > 1)
        throw WriteRefused{"refused: the file has other hard links"};
    return file;
}

bool SafeFolder::IsProtected(const struct stat& st) const {
    // Device and inode together match the theme file under any name or hard link.
    return protected_ && st.st_dev == protected_->first && st.st_ino == protected_->second;
}

void SafeFolder::Protect(const struct stat& st) {
    protected_.emplace(st.st_dev, st.st_ino);
}

File SafeFolder::Reach(std::string_view path, struct stat& st, bool& created) {
    const std::string shown = JoinPath(path_, path);
    // The folder reached so far, once the walk is below the root.
    File below;
    // Each round opens one folder further down, making it first when missing. O_NOFOLLOW with
    // O_DIRECTORY stops the walk at a link or a file in the way. The part after the last slash
    // goes to OpenIn.
    for (;;) {
        const int folder = below.IsOpen() ? below.Fd() : root_.Fd();
        size_t slash = path.find('/');
        std::string part(path.substr(0, slash));
        if (slash == std::string_view::npos)
            return OpenIn(folder, part, shown, st, created);
        path.remove_prefix(slash + 1);
        // An empty part, as in "a//b", or a "." stays in the same folder.
        if (part.empty() || part == ".")
            continue;
        if (Sys::Mkdirat(folder, part.c_str(), 0755) != 0 && errno != EEXIST) {
            if (IsInTheWay(errno))
                throw WriteRefused{kInTheWay};
            throw ErrorFromErrno(errno, shown);
        }
        below = File::Adopt(OpenAt(folder, part, O_RDONLY | O_DIRECTORY, shown), shown);
    }
}

void RefuseOldBytesAfter(const File& file, std::uint64_t written) {
    // A 10-byte file rewritten with 4 bytes must now report a size of 4.
    if (file.Size() != written)
        throw WriteRefused{"not written whole: the file system kept old bytes after the new ones, "
                           "as it did not empty the file"};
}

File SafeFolder::Open(std::string_view path, bool& created) {
    struct stat st;
    return Reach(path, st, created);
}

std::optional<File> SafeFolder::Existing(std::string_view path) {
    const std::string shown = JoinPath(path_, path);
    File below;
    for (;;) {
        const int folder = below.IsOpen() ? below.Fd() : root_.Fd();
        const size_t slash = path.find('/');
        const std::string part(path.substr(0, slash));
        // This walks as Reach does but makes nothing. A missing part, or one that would be
        // refused, gives nothing instead of an error.
        const bool last = slash == std::string_view::npos;
        if (!last) {
            path.remove_prefix(slash + 1);
            if (part.empty() || part == ".")
                continue;
        }
        int fd = -1;
        try {
            // The last part is opened with O_NONBLOCK so that a FIFO does not block. The check
            // below then drops it as not a regular file.
            fd = OpenIfThere(folder, part, last ? O_RDONLY | O_NONBLOCK : O_RDONLY | O_DIRECTORY,
                             shown);
        } catch (const WriteRefused&) {
            return std::nullopt;
        }
        if (fd < 0)
            return std::nullopt;
        File file = File::Adopt(fd, shown);
        if (!last) {
            below = std::move(file);
            continue;
        }
        struct stat st;
        if (Sys::Fstat(file.Fd(), &st) != 0)
            throw ErrorFromErrno(errno, shown);
        if (!S_ISREG(st.st_mode) || IsProtected(st) || st.st_nlink > 1)
            return std::nullopt;
        return file;
    }
}

bool HoldsAt(File& file, std::uint64_t offset, std::string_view bytes) {
    // ReadSomeAt may return fewer bytes than asked, so done moves by what came. A return of 0
    // means the file ended before all of bytes were matched, which counts as a difference.
    std::string buffer(std::min<size_t>(bytes.size(), ThemeReader::kChunkSize), '\0');
    for (size_t done = 0; done < bytes.size();) {
        const size_t count = std::min(buffer.size(), bytes.size() - done);
        const size_t got = file.ReadSomeAt(buffer.data(), count, offset + done);
        if (got == 0 || std::string_view(buffer.data(), got) != bytes.substr(done, got))
            return false;
        done += got;
    }
    return true;
}

bool HoldsPacked(File& file, ThemeReader& reader, const PackedFile& packed) {
    // The size is compared first, so a longer file cannot pass just by starting with the content.
    if (file.Size() != static_cast<std::uint64_t>(packed.size))
        return false;
    std::uint64_t at = 0;
    try {
        // Throwing Differs stops ReadContent at the first chunk that differs, so the rest of the
        // theme is not read.
        reader.ReadContent(packed, [&](std::string_view chunk) {
            if (!HoldsAt(file, at, chunk))
                throw Differs{};
            at += chunk.size();
        });
    } catch (const Differs&) {
        return false;
    }
    return true;
}

std::map<SafeFolder::Identity, SafeFolder::Written>::const_iterator
SafeFolder::Find(std::string_view path, const struct stat& st) const {
    if (auto same = written_.find(Identity(st.st_dev, st.st_ino)); same != written_.end())
        return same;
    // For an identity not seen before, an earlier path whose upper-cased form is equal is looked
    // up. SameFileAnyCase then decides from both paths and stats whether they reach one file.
    auto named = writtenNames_.find(AsciiUpperCase(path));
    if (named == writtenNames_.end())
        return written_.end();
    const auto& [earlier, identity] = named->second;
    // Only the device and inode of the earlier file are known, so only they are filled in.
    struct stat earlierStatus = {};
    earlierStatus.st_dev = identity.first;
    earlierStatus.st_ino = identity.second;
    if (!SameFileAnyCase(JoinPath(path_, earlier), earlierStatus, JoinPath(path_, path), st))
        return written_.end();
    return written_.find(identity);
}

WriteResult SafeFolder::WritePacked(std::string_view path, ThemeReader& reader,
                                    const PackedFile& file, std::string_view line,
                                    ExistingFile existing) {
    struct stat st;
    bool created = false;
    File out = Reach(path, st, created);
    const Identity identity(st.st_dev, st.st_ino);
    // Reach has already filled st, so Find can match the file before any of its bytes change.
    if (auto first = Find(path, st); first != written_.end()) {
        if (SameContent(reader, first->second.file, file))
            return WriteResult::kWritten;
        throw WriteRefused{"refused: \"" + first->second.line +
                           "\" was written to this same file, with other bytes, which are kept"};
    }
    // emplace keeps any entry already under the key, so an earlier record is not replaced.
    auto remember = [&] {
        written_.emplace(identity, Written{file, std::string(line)});
        writtenNames_.emplace(AsciiUpperCase(path), std::pair(std::string(path), identity));
    };
    // An existing file is compared before it is truncated, while a file just made is written
    // straight away.
    if (!created) {
        if (HoldsPacked(out, reader, file)) {
            remember();
            return WriteResult::kSameBytes;
        }
        if (existing == ExistingFile::kLeaveAlone)
            return WriteResult::kLeftAlone;
    }
    // Truncation matters when the old file is longer than the content, and RefuseOldBytesAfter
    // checks that the file system really emptied it.
    if (Sys::Ftruncate(out.Fd(), 0) != 0)
        out.Fail(errno, "truncate");
    std::uint64_t written = 0;
    reader.ReadContent(file, [&](std::string_view chunk) {
        out.WriteAll(chunk.data(), chunk.size());
        written += chunk.size();
    });
    RefuseOldBytesAfter(out, written);
    out.Close();
    // The file is recorded only after every byte is written and it is closed, so a failed write
    // leaves no record.
    remember();
    return WriteResult::kWritten;
}

std::optional<SafeFolder::Written> SafeFolder::WrittenAs(const File& file,
                                                         std::string_view path) const {
    auto written = Find(path, file.Status());
    if (written == written_.end())
        return std::nullopt;
    return written->second;
}
