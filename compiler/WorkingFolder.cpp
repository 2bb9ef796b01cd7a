// SPDX-License-Identifier: MIT
#include "WorkingFolder.h"

#include "FileError.h"
#include "Sys.h"

#include <cerrno>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr const char* kOwnFiles[] = {kLogFileName, kImageFileName, kIndexFileName};

[[noreturn]] void Refuse(const WorkFolder& work, const std::string& name, std::string why) {
    throw FileError(FileErrorKind::WorkingFileTaken, 0, "create", work.Name(name),
                    {.file = name, .folder = work.path, .detail = std::move(why)});
}

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "is a folder";
    if (S_ISFIFO(mode))
        return "is a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device";
    if (S_ISSOCK(mode))
        return "is a socket";
    return "is not a regular file";
}

void Judge(const WorkFolder& work, const std::string& name, const struct stat& st,
           const std::optional<struct stat>& definition) {
    if (S_ISLNK(st.st_mode))
        Refuse(work, name, "is a symbolic link");
    if (!S_ISREG(st.st_mode))
        Refuse(work, name, KindOf(st.st_mode));
    if (definition && SameFile(st, *definition))
        Refuse(work, name,
               "is the definition file \"" + std::string(kDefinitionFileName) +
                   "\" under another name");
    if (st.st_nlink > 1)
        Refuse(work, name, "has other names (hard links), whose content it would overwrite");
}

// Opens the run's own file `name` in `work` for writing without emptying it, creating it if
// missing.
File OpenOwn(const WorkFolder& work, const std::string& name) {
    const std::string path = work.Name(name);
    int fd = Sys::RetryInterrupted([&] {
        return Sys::Open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | kOpenFlags, 0666);
    });
    if (fd < 0) {
        int err = errno;
        if (err == ELOOP)
            Refuse(work, name, "is a symbolic link");
        // O_NONBLOCK: a FIFO without a reader fails at once instead of blocking the window.
        if (err == ENXIO)
            Refuse(work, name, "is not a regular file");
        throw ErrorFromErrno(err, "create", path);
    }
    return File::Adopt(fd, path);
}

// What a file system that reports an emptying it never made (fusefat) leaves under the name.
constexpr const char* kNotEmptied = "keeps old content that the file system did not empty";

// Replaces the run's own file `name` in `work`, which could not be emptied, by a new one; anything
// put under the name meanwhile is refused rather than followed or written over.
File CreateAnew(const WorkFolder& work, const std::string& name) {
    const std::string path = work.Name(name);
    if (Sys::Unlink(path.c_str()) != 0 && errno != ENOENT)
        throw ErrorFromErrno(errno, "create", path);
    int fd = Sys::RetryInterrupted([&] {
        return Sys::Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0666);
    });
    if (fd < 0) {
        if (errno == EEXIST)
            Refuse(work, name, "appeared again while the compile run replaced it");
        throw ErrorFromErrno(errno, "create", path);
    }
    return File::Adopt(fd, path);
}

} // namespace

WorkingFolderLock WorkingFolderLock::Take(const WorkFolder& work) {
    // The log's own descriptor, apart from the one the run writes through: the lock lasts until
    // the run ends, also after the log is closed.
    File log = OpenOwn(work, kLogFileName);
    if (Sys::RetryInterrupted([&] { return Sys::Flock(log.Fd(), LOCK_EX | LOCK_NB); }) != 0) {
        int err = errno;
        if (err == EWOULDBLOCK)
            throw FileError(FileErrorKind::FolderBusy, 0, "lock",
                            work.path.empty() ? "." : work.path, {.folder = work.path});
        // A file system that cannot lock at all still compiles, as before there was a lock.
        if (err != ENOLCK && err != EOPNOTSUPP && err != ENOSYS && err != EINVAL)
            log.Fail(err, "lock");
    }
    return WorkingFolderLock(std::move(log));
}

void CheckWorkingFiles(const WorkFolder& work) {
    std::optional<struct stat> definition = StatusOf(kDefinitionFileName);
    for (const char* name : kOwnFiles) {
        const std::string path = work.Name(name);
        struct stat st;
        if (Sys::Lstat(path.c_str(), &st) == 0)
            Judge(work, name, st, definition);
        else if (errno != ENOENT)
            throw ErrorFromErrno(errno, "inspect", path);
    }
}

File CreateWorkingFile(const WorkFolder& work, const std::string& name) {
    File file = OpenOwn(work, name);
    struct stat st = file.Status();
    Judge(work, name, st, StatusOf(kDefinitionFileName));
    // A new file is left as it is: ext4 and btrfs take a file truncated to nothing for one about
    // to be replaced and write it back at its close, which would make the run wait for the disk.
    if (st.st_size == 0)
        return file;
    if (Sys::Ftruncate(file.Fd(), 0) != 0)
        file.Fail(errno, "create");
    // The folder's lock is held on the log itself: a new log under its name would let another
    // run lock the folder while this one still writes there.
    if (file.Size() != 0)
        Refuse(work, name, kNotEmptied);
    return file;
}

File OpenWorkingFileToWriteOver(const WorkFolder& work, const std::string& name) {
    File file = OpenOwn(work, name);
    Judge(work, name, file.Status(), StatusOf(kDefinitionFileName));
    return file;
}

void CloseWrittenOver(const WorkFolder& work, const std::string& name, FileWriter& writer) {
    writer.Flush();
    File& file = writer.Target();
    const std::uint64_t written = writer.Position();
    if (file.Size() != written) {
        if (Sys::Ftruncate(file.Fd(), static_cast<off_t>(written)) != 0)
            file.Fail(errno, "write");
        if (file.Size() != written) {
            // Read back under its name, which must still be this file, into a new one.
            File old = File::OpenForReading(work.Name(name));
            if (!SameFile(old.StatusAtOpen(), file.Status()))
                Refuse(work, name, "was replaced by another file while the compile run wrote it");
            FileWriter anew(CreateAnew(work, name));
            anew.CopyFrom(old, written);
            CheckWrittenWhole(work, name, anew);
            anew.Close();
        }
    }
    writer.Close();
}

CutOnFailure::~CutOnFailure() {
    if (!writer_.Target().IsOpen())
        return;
    try {
        writer_.Flush();
    } catch (...) {
        // Cut all the same: what did not reach the file lies beyond what is kept.
    }
    (void)Sys::Ftruncate(writer_.Target().Fd(), static_cast<off_t>(kept_));
}

void CheckWrittenWhole(const WorkFolder& work, const std::string& name, FileWriter& writer) {
    writer.Flush();
    if (writer.Target().Size() != writer.Position())
        Refuse(work, name, kNotEmptied);
}
