// SPDX-License-Identifier: MIT
#pragma once
// An open file that closes itself on every path, and the buffered writer over it.

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

// What the file layer adds to the access mode of every file it opens: no descriptor left to a
// child, no terminal made the controlling one, and O_NONBLOCK, so that a FIFO without a reader
// fails at once instead of blocking the window.
inline constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// What the system tells of the file `path` names, links followed; nothing where it cannot tell.
std::optional<struct stat> StatusOf(const std::string& path);

// True when both describe the same file (device and inode).
inline bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

inline bool SameTimes(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class File {
public:
    // Opens an existing regular file for reading; anything else is refused with "File access
    // denied" before a byte is read, so a FIFO or a device can neither block nor stream forever.
    static File OpenForReading(const std::string& path);
    // Creates or truncates `path` for writing.
    static File Create(const std::string& path);
    // Opens the existing file `path` for writing as it is, neither created nor truncated;
    // errors name `operation`.
    static File OpenForWriting(const std::string& path, const char* operation);
    // Opens the folder `path` to reach the files beneath it (openat), not to read it; a file that
    // is no folder is refused as "Invalid filename" (ENOTDIR).
    static File OpenFolder(const std::string& path);
    // Takes over `fd`, already open; `path` names it in errors. Closed with the File.
    static File Adopt(int fd, std::string path) { return File(fd, std::move(path)); }

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Closes without a check: only an error that is already leaving gets here with a file open.
    ~File();

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }

    // Reads up to `count` bytes; 0 at the end of the file.
    size_t ReadSome(void* buffer, size_t count);
    // Reads exactly `count` bytes, in as many calls as the system needs; "Read beyond end of
    // file" when a call gives nothing.
    void ReadExact(void* buffer, size_t count);
    // Reads up to `count` bytes at `offset`, leaving the file position alone; 0 past the end.
    size_t ReadSomeAt(void* buffer, size_t count, std::uint64_t offset);
    // Reads exactly `count` bytes at `offset`, leaving the file position alone.
    void ReadExactAt(void* buffer, size_t count, std::uint64_t offset);
    // Writes all `count` bytes, in as many calls as the system needs; "Disk full" when a call
    // takes nothing. `taken`, where given, learns how many the system took, also when it throws.
    void WriteAll(const void* buffer, size_t count, size_t* taken = nullptr);
    // Writes all `count` bytes at `offset`, leaving the file position alone.
    void WriteAllAt(const void* buffer, size_t count, std::uint64_t offset);
    std::uint64_t Size() const;
    // What the system knows of the open file now.
    struct stat Status() const;
    // What OpenForReading saw when it checked the file, without asking again.
    const struct stat& StatusAtOpen() const { return statusAtOpen_; }
    std::uint64_t SizeAtOpen() const { return static_cast<std::uint64_t>(statusAtOpen_.st_size); }
    void Sync();
    void Close();
    // Gives up the descriptor without closing it.
    int Release();
    [[noreturn]] void Fail(int err, const char* operation) const;

private:
    friend class FileWriter;
    File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    // Writes `count` bytes through `call(data, size, done)`, one system call that writes up to
    // `size` bytes of `data`, the rest of the buffer from byte `done`.
    template <typename Call>
    void WriteInCalls(const void* buffer, size_t count, Call call, size_t* taken = nullptr);
    // Reads `count` bytes through `call(data, size, done)`, one system call that reads up to
    // `size` bytes into `data`, the rest of the buffer from byte `done`.
    template <typename Call> void ReadInCalls(void* buffer, size_t count, Call call);

    int fd_ = -1;
    std::string path_;
    struct stat statusAtOpen_ = {};
};

// Buffers small writes so that a record is not a system call of its own; small copies are read into
// the buffer, large ones go straight from file to file.
class FileWriter {
public:
    static constexpr size_t kBufferSize = 128 * 1024;
    // Copies up to this size are read into the buffer; larger ones are left to the kernel.
    static constexpr size_t kSmallCopy = 64 * 1024;

    explicit FileWriter(File file);
    FileWriter(FileWriter&&) noexcept = default;
    // Writes out what is buffered, unchecked, and closes: an error that is leaving keeps every
    // line written before it.
    ~FileWriter();

    void Write(std::string_view bytes);
    void WriteInt32(std::int32_t value);
    // Appends the next `count` bytes of `source`; fewer is "Read beyond end of file".
    void CopyFrom(File& source, std::uint64_t count);
    // Writes `bytes` over what was already written at `offset`; the position stays.
    void WriteOver(std::uint64_t offset, std::string_view bytes);
    // Bytes written so far, which is the file's size for a file this writer created.
    std::uint64_t Position() const { return position_; }
    // Bytes the system has taken so far: Position() less what is still buffered and what a failed
    // write lost.
    std::uint64_t Written() const { return written_; }
    void Flush();
    void Sync();
    void Close();
    File& Target() { return file_; }

private:
    void Drain(const char* data, size_t size);

    File file_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    bool failed_ = false;
    std::uint64_t position_ = 0;
    std::uint64_t written_ = 0;
};
