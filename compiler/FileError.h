// SPDX-License-Identifier: MIT
#pragma once
// The one error type of the compiler core.

#include <exception>
#include <string>

enum class FileErrorKind {
    FileNotFound,
    InvalidFilename,
    TooManyOpenFiles,
    AccessDenied,
    ReadBeyondEnd,
    DiskFull,
    Other,         // a system error without a text of its own: "I/O error N"
    ThemeTooLarge, // a size or offset would not fit its 32-bit field
    OwnFile,       // the output name is one of the run's own working files
};

class FileError : public std::exception {
public:
    FileError(FileErrorKind kind, int number, std::string text);

    FileErrorKind Kind() const { return kind_; }
    // The system's error number, or 0 where the failure has none (a short read, for one).
    int Number() const { return number_; }
    const std::string& Text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    FileErrorKind kind_;
    int number_;
    std::string text_;
};

// The error for system error number `err` from an operation on `path`.
FileError ErrorFromErrno(int err, const std::string& path);

// The fixed text of each kind that has one; "I/O error N" for Other.
std::string ErrorText(FileErrorKind kind, int number);

FileError ShortReadError();
FileError ShortWriteError();
