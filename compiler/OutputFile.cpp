// SPDX-License-Identifier: MIT
#include "OutputFile.h"

#include "FileError.h"
#include "PathParts.h"
#include "Sys.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit

} // namespace

std::string ResolveOutputPath(const std::string& path) {
    std::string current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::string target(PATH_MAX, '\0');
        ssize_t size = ::readlink(current.c_str(), target.data(), target.size());
        if (size < 0)
            throw ErrorFromErrno(errno, current);
        target.resize(static_cast<size_t>(size));
        current = JoinPath(FolderPart(current), target);
    }
    throw ErrorFromErrno(ELOOP, path);
}

OutputFile::OutputFile(const std::string& path)
    : target_(ResolveOutputPath(path)), writer_([&] {
          if (target_.empty() || target_.back() == '/')
              throw ErrorFromErrno(EISDIR, target_);
          struct stat st;
          if (::stat(target_.c_str(), &st) == 0) {
              // Renaming over a folder or a device would replace something that is not a theme.
              if (!S_ISREG(st.st_mode))
                  throw ErrorFromErrno(S_ISDIR(st.st_mode) ? EISDIR : EACCES, target_);
              replacesExisting_ = true;
              existingMode_ = st.st_mode & 07777;
          }
          File file = File::CreateUnique(FolderPart(target_) + "." + NamePart(target_) + ".");
          temporary_ = file.Path();
          return FileWriter(std::move(file));
      }()) {}

OutputFile::~OutputFile() {
    if (!committed_)
        Sys::Unlink(temporary_.c_str());
}

void OutputFile::Commit(const std::function<void()>& beforeRename) {
    writer_.Flush();
    if (replacesExisting_) {
        if (Sys::Fchmod(writer_.Target().Fd(), existingMode_) != 0)
            throw ErrorFromErrno(errno, temporary_);
        // The old file is only replaced by one that is surely on disk.
        writer_.Sync();
    }
    writer_.Close();
    if (beforeRename)
        beforeRename();
    if (Sys::Rename(temporary_.c_str(), target_.c_str()) != 0)
        throw ErrorFromErrno(errno, target_);
    committed_ = true;
}
