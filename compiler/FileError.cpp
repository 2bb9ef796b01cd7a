// SPDX-License-Identifier: MIT
#include "FileError.h"

#include "PathParts.h"
#include "Sys.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

bool FolderExists(const std::string& path) {
    std::string folder = FolderPart(path);
    struct stat st;
    return Sys::Stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

FileError::FileError(FileErrorKind kind, int number, std::string text, std::string operation,
                     std::string path)
    : kind_(kind), number_(number), text_(std::move(text)), operation_(std::move(operation)),
      path_(std::move(path)), systemMessage_(number != 0 ? std::strerror(number) : "") {}

std::string ErrorText(FileErrorKind kind, int number) {
    switch (kind) {
    case FileErrorKind::FileNotFound:
        return "File not found";
    case FileErrorKind::InvalidFilename:
        return "Invalid filename";
    case FileErrorKind::TooManyOpenFiles:
        return "Too many open files";
    case FileErrorKind::AccessDenied:
        return "File access denied";
    case FileErrorKind::ReadBeyondEnd:
        return "Read beyond end of file";
    case FileErrorKind::DiskFull:
        return "Disk full";
    case FileErrorKind::Other:
    case FileErrorKind::ThemeTooLarge:
    case FileErrorKind::OwnFile:
    case FileErrorKind::WorkingFileTaken:
    case FileErrorKind::FolderBusy:
    case FileErrorKind::DefinitionChanged:
    case FileErrorKind::MediaChanged:
        break;
    }
    return "I/O error " + std::to_string(number);
}

FileError ErrorFromErrno(int err, std::string_view operation, const std::string& path) {
    FileErrorKind kind;
    switch (err) {
    case ENOENT:
        kind = FolderExists(path) ? FileErrorKind::FileNotFound : FileErrorKind::InvalidFilename;
        break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        kind = FileErrorKind::InvalidFilename;
        break;
    case EMFILE:
    case ENFILE:
        kind = FileErrorKind::TooManyOpenFiles;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:
        kind = FileErrorKind::AccessDenied;
        break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        kind = FileErrorKind::DiskFull;
        break;
    default:
        kind = FileErrorKind::Other;
        break;
    }
    return FileError(kind, err, ErrorText(kind, err), std::string(operation), path);
}

FileError ErrorFromErrno(int err, const std::string& path) {
    return ErrorFromErrno(err, {}, path);
}

FileError ShortReadError(const std::string& path) {
    return FileError(FileErrorKind::ReadBeyondEnd, 0, ErrorText(FileErrorKind::ReadBeyondEnd, 0),
                     "read", path);
}

FileError ShortWriteError(const std::string& path) {
    return FileError(FileErrorKind::DiskFull, 0, ErrorText(FileErrorKind::DiskFull, 0), "write",
                     path);
}

std::string ShownErrorText(std::string text) {
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}
