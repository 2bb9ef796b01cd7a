// SPDX-License-Identifier: MIT
#include "OutputFile.h"

#include "FileError.h"
#include "PathParts.h"
#include "Sys.h"

#include <cerrno>
#include <climits>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit
constexpr int kWriteFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// A temporary name stays far below the 255 bytes a name may have, whatever the target's length.
constexpr size_t kTemporaryStemSize = 64;

std::string FolderOrHere(const std::string& path) {
    std::string folder = FolderPart(path);
    return folder.empty() ? "." : folder;
}

// A hidden name beside `target` that begins like the target's name, plus `suffix`.
std::string TemporaryName(const std::string& target, const std::string& suffix) {
    return FolderPart(target) + "." + NamePart(target).substr(0, kTemporaryStemSize) + "." + suffix;
}

std::string RandomSuffix(std::minstd_rand& random) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix += kLetters[random() % (sizeof kLetters - 1)];
    return suffix;
}

// The file systems and kernels that have no unnamed files.
bool NoUnnamedFiles(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

} // namespace

std::string ResolveOutputPath(const std::string& path) {
    std::string current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st;
        if (Sys::Lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return current;
            throw ErrorFromErrno(errno, "resolve", current);
        }
        if (!S_ISLNK(st.st_mode))
            return current;
        std::string target(PATH_MAX, '\0');
        ssize_t size = Sys::Readlink(current.c_str(), target.data(), target.size());
        if (size < 0)
            throw ErrorFromErrno(errno, "resolve", current);
        target.resize(static_cast<size_t>(size));
        current = JoinPath(FolderPart(current), target);
    }
    throw ErrorFromErrno(ELOOP, "resolve", path);
}

OutputFile::OutputFile(const std::string& path)
    : target_(ResolveOutputPath(path)), writer_([&] {
          if (target_.empty() || target_.back() == '/')
              throw ErrorFromErrno(EISDIR, "create", target_);
          if (Sys::Stat(target_.c_str(), &existing_) == 0) {
              // Renaming over a folder or a device would replace something that is not a theme.
              if (!S_ISREG(existing_.st_mode))
                  throw ErrorFromErrno(S_ISDIR(existing_.st_mode) ? EISDIR : EACCES, "create",
                                       target_);
              // The rename needs only the folder's permission; writing in place needed the
              // file's, and a file this user may not write must stay as it is.
              File probe = File::Adopt(
                  Sys::RetryInterrupted([&] { return Sys::Open(target_.c_str(), kWriteFlags, 0); }),
                  target_);
              if (!probe.IsOpen())
                  throw ErrorFromErrno(errno, "create", target_);
              probe.Close();
              replacesExisting_ = true;
          } else if (errno != ENOENT) {
              throw ErrorFromErrno(errno, "create", target_);
          }
          int fd = Sys::RetryInterrupted([&] {
              return Sys::Open(FolderOrHere(target_).c_str(), O_TMPFILE | kWriteFlags, 0666);
          });
          if (fd >= 0)
              return FileWriter(File::Adopt(fd, target_));
          if (!NoUnnamedFiles(errno))
              throw ErrorFromErrno(errno, "create", target_);
          File file = File::CreateUnique(TemporaryName(target_, ""));
          temporary_ = file.Path();
          return FileWriter(File::Adopt(file.Release(), target_));
      }()) {}

OutputFile::~OutputFile() {
    if (!committed_ && !temporary_.empty())
        Sys::Unlink(temporary_.c_str());
}

void OutputFile::GiveName() {
    int fd = writer_.Target().Fd();
    std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
    std::random_device seed;
    std::minstd_rand random(seed());
    for (;;) {
        std::string name = TemporaryName(target_, RandomSuffix(random));
        int result =
            Sys::Linkat(AT_FDCWD, byDescriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        // Without /proc, the descriptor itself (which needs the privilege to link any file).
        if (result != 0 && errno == ENOENT)
            result = Sys::Linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (result == 0) {
            temporary_ = name;
            return;
        }
        if (errno != EEXIST)
            writer_.Target().Fail(errno, "create");
    }
}

void OutputFile::Commit(const std::function<void()>& beforeRename) {
    writer_.Flush();
    File& file = writer_.Target();
    if (replacesExisting_) {
        // What writing in place would have kept: the owner and group where this process may
        // give them (root), the permission bits always.
        if (existing_.st_uid != ::geteuid() || existing_.st_gid != ::getegid()) {
            bool privileged = ::geteuid() == 0;
            if (Sys::Fchown(file.Fd(), privileged ? existing_.st_uid : static_cast<uid_t>(-1),
                            existing_.st_gid) != 0 &&
                (privileged || errno != EPERM))
                file.Fail(errno, "set the owner of");
        }
        if (Sys::Fchmod(file.Fd(), existing_.st_mode & 07777) != 0)
            file.Fail(errno, "set permissions of");
        // The old file is only replaced by one that is surely on disk.
        writer_.Sync();
    }
    if (beforeRename)
        beforeRename();
    if (temporary_.empty())
        GiveName();
    writer_.Close();
    if (Sys::Rename(temporary_.c_str(), target_.c_str()) != 0)
        file.Fail(errno, "rename");
    committed_ = true;
}
