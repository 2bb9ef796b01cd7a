// SPDX-License-Identifier: MIT
#include "FileError.h"

#include "PathParts.h"
#include "Sys.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>

namespace {

// Whether the folder part of `path` is an existing directory, with "." standing for a bare name.
// ErrorFromErrno calls it after an ENOENT to tell a missing file from a path whose folder is
// itself missing.
bool FolderExists(const std::string& path) {
    std::string folder = FolderPart(path);
    struct stat st;
    return Sys::Stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the run's own files as a text names it.
std::string FolderText(const std::string& folder) {
    return folder.empty() ? "the working folder" : "the work folder \"" + folder + "\"";
}

// The working directory's path as a text adds it: a path too long for the system to tell is said
// to be so rather than left out.
std::string WorkingDirectoryText() {
    char buffer[PATH_MAX];
    if (Sys::Getcwd(buffer, sizeof buffer))
        return " \"" + std::string(buffer) + "\"";
    // errno is read straight after the failed Getcwd, before any other call can change it. ERANGE,
    // which getcwd gives when the path does not fit the buffer, counts as too long. Any other
    // failure adds nothing, so the sentence still reads whole.
    return errno == ENAMETOOLONG || errno == ERANGE ? " (its path is too long to show)" : "";
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The one text of each kind.
std::string KindText(FileErrorKind kind, int number, const std::string& path,
                     const ErrorSubject& subject) {
    // Each kind but Other returns its own text. Other, like any value outside the enum, leaves the
    // switch for the generic text with the system number, which no other kind shows.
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
        break;
    case FileErrorKind::ThemeTooLarge:
        return "The theme would exceed 2 GiB with " + subject.detail +
               "; the theme file cannot hold it";
    case FileErrorKind::OwnFile:
        return "The theme file cannot be saved as " + Quoted(subject.file) + " of " +
               FolderText(subject.folder) + ": the compile run itself uses that file";
    case FileErrorKind::MediaIsOwnFile:
        // An empty subject.file means the media file is the theme file itself, so the output
        // `path` is named; otherwise the run's own file is named with its folder. Either way the
        // definition line that names it follows.
        return (subject.file.empty() ? "The theme file cannot be saved as " + Quoted(path)
                                     : Quoted(subject.file) + " in " + FolderText(subject.folder) +
                                           " cannot be written") +
               ": it is the media file of the line " + Quoted(subject.line) +
               ", which the compile run packs";
    case FileErrorKind::WorkingFileTaken:
        return Quoted(subject.file) + " in " + FolderText(subject.folder) + " " + subject.detail +
               "; the compile run writes only files of its own there, so move it away and start "
               "again";
    case FileErrorKind::FolderBusy:
        return "Another compile run is using " + FolderText(subject.folder) +
               (subject.folder.empty() ? WorkingDirectoryText() : "") +
               "; wait until it has ended, then start again";
    case FileErrorKind::DefinitionChanged:
        return Quoted(path) +
               " changed while the compile run was using it, so its lines no longer match the "
               "media files packed; the previous theme file is kept. Start the run again";
    case FileErrorKind::MediaChanged:
        return Quoted(path) +
               " changed while the compile run was copying it, so its packed copy would be "
               "neither its old content nor its new one; the previous theme file is kept. Start "
               "the run again";
    case FileErrorKind::LineRefused:
        return "Unable to insert a line";
    case FileErrorKind::OldBytesKept:
        return "The file system kept old bytes of " + Quoted(path) + " after the new ones";
    case FileErrorKind::Interrupted:
        return "A signal ended the compile run";
    }
    return "I/O error " + std::to_string(number);
}

std::string ErrorText(FileErrorKind kind, int number, const std::string& path,
                      const ErrorSubject& subject) {
    std::string text = KindText(kind, number, path, subject);
    // The in-place note can follow any kind's text, so one error says both what failed and where
    // the finished theme was left.
    if (!subject.leftAs.empty())
        text += " while the theme file was written over in place; the complete new theme file "
                "was left as " +
                Quoted(subject.leftAs);
    return text;
}

} // namespace

// The text is built while `path` and `subject` still hold their values, because text_ is declared
// before path_ and subject_; reordering those members would build it from moved-from strings.
FileError::FileError(FileErrorKind kind, int number, std::string operation, std::string path,
                     ErrorSubject subject)
    : kind_(kind), number_(number), text_(ErrorText(kind, number, path, subject)),
      operation_(std::move(operation)), path_(std::move(path)), subject_(std::move(subject)) {}

FileErrorDetails ErrorDetails(const FileError& error) {
    FileErrorDetails details{error.Operation(), error.Path(), {}};
    // A number of 0, as short reads and writes carry, has no system message, so that part stays
    // empty.
    if (error.Number() != 0)
        details.systemMessage = SystemMessage(error.Number());
    return details;
}

std::string SystemMessage(int number) {
    return std::string(std::strerror(number)) + " (error " + std::to_string(number) + ")";
}

FileError ErrorFromErrno(int err, std::string_view operation, const std::string& path) {
    FileErrorKind kind;
    switch (err) {
    case ENOENT:
        // ENOENT is split by whether the folder still exists: a file missing from a real folder is
        // FileNotFound, a path through a missing folder InvalidFilename.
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
    // `err` stays as the number for every kind, so ErrorDetails shows the system's message even
    // for Other.
    return FileError(kind, err, std::string(operation), path);
}

FileError ErrorFromErrno(int err, const std::string& path) {
    return ErrorFromErrno(err, {}, path);
}

FileError ShortReadError(const std::string& path) {
    return FileError(FileErrorKind::ReadBeyondEnd, 0, "read", path);
}

FileError ShortWriteError(const std::string& path) {
    // A write that took fewer bytes than given is taken as a full disk, with no system number.
    return FileError(FileErrorKind::DiskFull, 0, "write", path);
}

std::string ShownErrorText(std::string text) {
    // The byte is compared unsigned, so a UTF-8 byte above 127 gets a full stop too: "Disk full"
    // becomes "Disk full.", while text ending in ".", "\"" or ")" (all at or below '.') and empty
    // text stay as they are.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}
