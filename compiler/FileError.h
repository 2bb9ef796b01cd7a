// SPDX-License-Identifier: MIT
#pragma once
// The one error type of the compiler core.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

enum class FileErrorKind {
    FileNotFound,
    InvalidFilename,
    TooManyOpenFiles,
    AccessDenied,
    ReadBeyondEnd,
    DiskFull,
    Other,             // a system error without a text of its own: "I/O error N"
    ThemeTooLarge,     // a size or offset would not fit its 32-bit field
    OwnFile,           // the output name is one of the run's own files
    MediaIsOwnFile,    // a media file to pack is the theme file or one of the run's own files
    WorkingFileTaken,  // a working file's name holds something the run did not make
    FolderBusy,        // another run holds the working folder
    DefinitionChanged, // the definition file changed between the scan and the assembly
    MediaChanged,      // a media file changed while the merge copied it
    LineRefused,       // a list box refused a new line
    OldBytesKept,      // a file written over reports its old size: the file system kept its tail
    Interrupted,       // a signal ended the process while the theme was written over in place
};

// What a kind's text names besides the error's path; each kind reads the fields its text needs.
// Defaults let a throw name only the fields its kind reads.
struct ErrorSubject {
    // OwnFile, MediaIsOwnFile, WorkingFileTaken: one of the run's own files, by its name alone;
    // for MediaIsOwnFile, empty when the media file is the theme file.
    std::string file = {};
    // The same kinds and FolderBusy: the folder of the run's own files, "" for the working folder.
    std::string folder = {};
    // MediaIsOwnFile: the definition line that names the media file.
    std::string line = {};
    // WorkingFileTaken: what the name holds ("is a symbolic link"); ThemeTooLarge: what would
    // not fit ("the definition text").
    std::string detail = {};
    // Any kind: where the complete new theme was left when writing it over the old one in place
    // failed.
    std::string leftAs = {};
    // Any kind, from a write of the log: the definition line, counted from 1, whose record it was.
    std::uint64_t lineNumber = 0;
};

// Besides its text, an error carries what a user needs to act on it: what was being done, to
// which file, and the system's error number. Its text comes from its kind alone, with the path and
// subject the kind's text names.
class FileError : public std::exception {
public:
    FileError(FileErrorKind kind, int number, std::string operation = {}, std::string path = {},
              ErrorSubject subject = {});

    FileErrorKind Kind() const { return kind_; }
    // The system's error number, or 0 where the failure has none (a short read, for one).
    int Number() const { return number_; }
    const std::string& Text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    // What was being done when it failed ("create", "open", "read", "write", "rename", ...);
    // empty when the error is tied to no single operation.
    const std::string& Operation() const { return operation_; }
    // The file it failed on, as the run named it; empty when none.
    const std::string& Path() const { return path_; }
    // What its text names besides Path().
    const ErrorSubject& Subject() const { return subject_; }

private:
    FileErrorKind kind_;
    int number_;
    std::string text_;
    std::string operation_;
    std::string path_;
    ErrorSubject subject_;
};

// What an error tells a user besides its text, for the error box and themetool compile to show
// alike; a part the error does not tell is empty.
struct FileErrorDetails {
    std::string operation; // what was being done ("open")
    std::string file;      // on which file, as the run named it
    // What the system said, with its number: "No such file or directory (error 2)".
    std::string systemMessage;
};
FileErrorDetails ErrorDetails(const FileError& error);
// What the system says of error `number`, with the number, which a script can read whatever the
// language of the words: "No such file or directory (error 2)".
std::string SystemMessage(int number);

// The error for system error number `err` from `operation` on `path`.
FileError ErrorFromErrno(int err, std::string_view operation, const std::string& path);
// The same without naming the operation.
FileError ErrorFromErrno(int err, const std::string& path);

// An error's text as the user is shown it (the window's error box, themetool compile): with a
// full stop appended when its last byte's code is above that of the full stop.
std::string ShownErrorText(std::string text);

// A read of `path` that returned fewer bytes than asked, and a write that took fewer.
FileError ShortReadError(const std::string& path = {});
FileError ShortWriteError(const std::string& path = {});
