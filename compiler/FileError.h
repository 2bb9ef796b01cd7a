// SPDX-License-Identifier: MIT
#pragma once
// The one error type of the compiler core.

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
    OwnFile,           // the output name is one of the run's own working files or media files
    WorkingFileTaken,  // a working file's name holds something the run did not make
    FolderBusy,        // another run holds the working folder
    DefinitionChanged, // the definition file changed between the scan and the assembly
    MediaChanged,      // a media file changed while the merge copied it
};

// Besides its text, an error carries what a user needs to act on it: what was being done, to
// which file, and what the system said.
class FileError : public std::exception {
public:
    FileError(FileErrorKind kind, int number, std::string text, std::string operation = {},
              std::string path = {});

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
    // The system's own message for Number() (strerror); empty when Number() is 0.
    const std::string& SystemMessage() const { return systemMessage_; }

private:
    FileErrorKind kind_;
    int number_;
    std::string text_;
    std::string operation_;
    std::string path_;
    std::string systemMessage_;
};

// The error for system error number `err` from `operation` on `path`.
FileError ErrorFromErrno(int err, std::string_view operation, const std::string& path);
// The same without naming the operation.
FileError ErrorFromErrno(int err, const std::string& path);

// The fixed text of each kind that has one; "I/O error N" for Other.
std::string ErrorText(FileErrorKind kind, int number);

// An error's text as the user is shown it (the window's error box, themetool compile): with a
// full stop appended when its last byte's code is above that of the full stop.
std::string ShownErrorText(std::string text);

// A read of `path` that returned fewer bytes than asked, and a write that took fewer.
FileError ShortReadError(const std::string& path = {});
FileError ShortWriteError(const std::string& path = {});
