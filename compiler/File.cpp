// SPDX-License-Identifier: MIT
#include "File.h"

#include "FileError.h"
#include "LittleEndian.h"
#include "Sys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kReadFlags = O_RDONLY | kOpenFlags;
constexpr int kWriteFlags = O_WRONLY | kOpenFlags;

// A name with a NUL byte in it would silently open a shorter name.
void CheckName(const std::string& path, const char* operation) {
    if (path.find('\0') != std::string::npos)
        throw FileError(FileErrorKind::InvalidFilename, EINVAL, operation, path);
}

int OpenChecked(const std::string& path, int flags, mode_t mode, const char* operation) {
    CheckName(path, operation);
    int fd = Sys::RetryInterrupted([&] { return Sys::Open(path.c_str(), flags, mode); });
    if (fd < 0)
        throw ErrorFromErrno(errno, operation, path);
    return fd;
}

} // namespace

std::optional<struct stat> StatusOf(const std::string& path) {
    struct stat st;
    if (Sys::Stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st;
}

File File::OpenForReading(const std::string& path) {
    File file(OpenChecked(path, kReadFlags, 0, "open"), path);
    struct stat st;
    if (Sys::Fstat(file.fd_, &st) != 0)
        file.Fail(errno, "open");
    if (!S_ISREG(st.st_mode))
        file.Fail(S_ISDIR(st.st_mode) ? EISDIR : EACCES, "open");
    file.statusAtOpen_ = st;
    return file;
}

File File::Create(const std::string& path) {
    return File(OpenChecked(path, kWriteFlags | O_CREAT | O_TRUNC, 0666, "create"), path);
}

File File::OpenFolder(const std::string& path) {
    return File(OpenChecked(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, "open"), path);
}

File File::OpenForWriting(const std::string& path, const char* operation) {
    return File(OpenChecked(path, kWriteFlags, 0, operation), path);
}

File::File(File&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), statusAtOpen_(other.statusAtOpen_) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            Sys::Close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        statusAtOpen_ = other.statusAtOpen_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0)
        Sys::Close(fd_);
}

void File::Fail(int err, const char* operation) const {
    throw ErrorFromErrno(err, operation, path_);
}

size_t File::ReadSome(void* buffer, size_t count) {
    ssize_t n = Sys::RetryInterrupted([&] { return Sys::Read(fd_, buffer, count); });
    if (n < 0)
        Fail(errno, "read");
    return static_cast<size_t>(n);
}

// A read may give fewer bytes than asked (Linux gives at most 0x7ffff000 at once), which is no
// end of the file: only a read that gives nothing is.
template <typename Call> void File::ReadInCalls(void* buffer, size_t count, Call call) {
    char* data = static_cast<char*>(buffer);
    for (size_t done = 0; done < count;) {
        const size_t n = call(data + done, count - done, done);
        if (n == 0)
            throw ShortReadError(path_);
        done += n;
    }
}

void File::ReadExact(void* buffer, size_t count) {
    ReadInCalls(buffer, count, [&](void* at, size_t rest, size_t) { return ReadSome(at, rest); });
}

size_t File::ReadSomeAt(void* buffer, size_t count, std::uint64_t offset) {
    ssize_t n = Sys::RetryInterrupted(
        [&] { return Sys::Pread(fd_, buffer, count, static_cast<off_t>(offset)); });
    if (n < 0)
        Fail(errno, "read");
    return static_cast<size_t>(n);
}

void File::ReadExactAt(void* buffer, size_t count, std::uint64_t offset) {
    ReadInCalls(buffer, count, [&](void* at, size_t rest, size_t done) {
        return ReadSomeAt(at, rest, offset + done);
    });
}

// A write may take fewer bytes than asked (Linux takes at most 0x7ffff000 at once), which is no
// full disk: the rest goes in the next call. Only ENOSPC, or a write that takes nothing, is one.
template <typename Call>
void File::WriteInCalls(const void* buffer, size_t count, Call call, size_t* taken) {
    const char* data = static_cast<const char*>(buffer);
    if (taken)
        *taken = 0;
    for (size_t done = 0; done < count;) {
        ssize_t n = Sys::RetryInterrupted([&] { return call(data + done, count - done, done); });
        if (n < 0)
            Fail(errno, "write");
        if (n == 0)
            throw ShortWriteError(path_);
        done += static_cast<size_t>(n);
        if (taken)
            *taken = done;
    }
}

void File::WriteAll(const void* buffer, size_t count, size_t* taken) {
    WriteInCalls(
        buffer, count,
        [&](const char* data, size_t size, size_t) { return Sys::Write(fd_, data, size); }, taken);
}

void File::WriteAllAt(const void* buffer, size_t count, std::uint64_t offset) {
    WriteInCalls(buffer, count, [&](const char* data, size_t size, size_t done) {
        return Sys::Pwrite(fd_, data, size, static_cast<off_t>(offset + done));
    });
}

std::uint64_t File::Size() const {
    return static_cast<std::uint64_t>(Status().st_size);
}

struct stat File::Status() const {
    struct stat st;
    if (Sys::Fstat(fd_, &st) != 0)
        Fail(errno, "inspect");
    return st;
}

void File::Sync() {
    if (Sys::Fsync(fd_) != 0)
        Fail(errno, "sync");
}

int File::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void File::Close() {
    if (fd_ < 0)
        return;
    int fd = fd_;
    fd_ = -1; // closed whatever close() says: retrying could close a reused descriptor
    if (Sys::Close(fd) != 0 && errno != EINTR)
        Fail(errno, "close");
}

FileWriter::FileWriter(File file)
    : file_(std::move(file)), buffer_(std::make_unique<char[]>(kBufferSize)) {}

FileWriter::~FileWriter() {
    if (file_.IsOpen() && used_ > 0 && !failed_) {
        try {
            file_.WriteAll(buffer_.get(), used_);
        } catch (const FileError&) {
            // The error already leaving the run is the one to report.
        }
    }
}

void FileWriter::Drain(const char* data, size_t size) {
    size_t taken = 0;
    try {
        file_.WriteAll(data, size, &taken);
        written_ += size;
    } catch (...) {
        // What was buffered is lost with the failed write; never write it again later.
        written_ += taken;
        failed_ = true;
        used_ = 0;
        throw;
    }
}

void FileWriter::Flush() {
    if (used_ == 0)
        return;
    size_t size = used_;
    used_ = 0;
    Drain(buffer_.get(), size);
}

void FileWriter::Write(std::string_view bytes) {
    if (bytes.empty())
        return; // an empty view may carry a null pointer, which memcpy must not see
    if (used_ + bytes.size() > kBufferSize) {
        Flush();
        if (bytes.size() >= kBufferSize) {
            Drain(bytes.data(), bytes.size());
            position_ += bytes.size();
            return;
        }
    }
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    position_ += bytes.size();
}

void FileWriter::WriteInt32(std::int32_t value) {
    unsigned char bytes[4];
    EncodeInt32(value, bytes);
    Write(std::string_view(reinterpret_cast<const char*>(bytes), 4));
}

void FileWriter::CopyFrom(File& source, std::uint64_t count) {
    // A small file joins the buffer with the records around it: one read instead of a write of
    // what is buffered and a copy of its own.
    if (count <= kSmallCopy) {
        if (used_ + count > kBufferSize)
            Flush();
        source.ReadExact(buffer_.get() + used_, static_cast<size_t>(count));
        used_ += static_cast<size_t>(count);
        position_ += count;
        return;
    }
    Flush();
    std::uint64_t left = count;
    bool kernelCopy = true;
    while (left > 0) {
        size_t chunk = static_cast<size_t>(std::min<std::uint64_t>(left, 1u << 30));
        if (kernelCopy) {
            ssize_t n = Sys::RetryInterrupted(
                [&] { return Sys::CopyFileRange(source.Fd(), file_.Fd(), chunk); });
            if (n > 0) {
                left -= static_cast<std::uint64_t>(n);
                written_ += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n == 0)
                throw ShortReadError(source.Path());
            int err = errno;
            // File systems and kernels that cannot copy between these two files.
            if (err != EXDEV && err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) {
                failed_ = true;
                // Which side failed the kernel does not say; a full disk is the writer's, and so
                // is EPERM (an immutable target, or a FUSE file system refusing the write).
                if (err == ENOSPC || err == EDQUOT || err == EFBIG || err == EPERM)
                    file_.Fail(err, "write");
                source.Fail(err, "read");
            }
            kernelCopy = false;
        }
        chunk = std::min(chunk, kBufferSize);
        source.ReadExact(buffer_.get(), chunk);
        Drain(buffer_.get(), chunk);
        left -= chunk;
    }
    position_ += count;
}

void FileWriter::WriteOver(std::uint64_t offset, std::string_view bytes) {
    // Still in the buffer: changed there, without a system call.
    const std::uint64_t buffered = position_ - used_;
    if (offset >= buffered && offset + bytes.size() <= position_) {
        std::memcpy(buffer_.get() + (offset - buffered), bytes.data(), bytes.size());
        return;
    }
    Flush();
    try {
        file_.WriteAllAt(bytes.data(), bytes.size(), offset);
    } catch (...) {
        failed_ = true;
        throw;
    }
}

void FileWriter::Sync() {
    Flush();
    file_.Sync();
}

void FileWriter::Close() {
    Flush();
    file_.Close();
}
