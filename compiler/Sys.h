// SPDX-License-Identifier: MIT
#pragma once
// Every system call of the core and of themetool. A normal build calls the system directly through
// these inline forwarders; a build with THEME_FAULT_SEAM defined links definitions of its own
// instead, so a test can make any one of them fail.

#include <attr/error_context.h>
#include <attr/libattr.h>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace Sys {

namespace Direct {

// libattr reports each failure to a context rather than in errno at its return.
struct CopyErrors : error_context {
    int first = 0;
};

inline void NoteCopyError(error_context* context, const char*, ...) {
    auto* errors = static_cast<CopyErrors*>(context);
    if (errors->first == 0)
        errors->first = errno != 0 ? errno : EIO;
}

// Every attribute that a copy keeps by the system's xattr.conf, the ACL among them.
inline int KeptByCopy(const char* name, error_context* context) {
    return attr_copy_action(name, context) != ATTR_ACTION_SKIP;
}

inline int CopyAttributes(int from, int to) {
    CopyErrors errors;
    errors.error = NoteCopyError;
    errors.quote = nullptr;
    errors.quote_free = nullptr;
    if (attr_copy_fd("", from, "", to, KeptByCopy, &errors) == 0)
        return 0;
    errno = errors.first != 0 ? errors.first : EIO;
    return -1;
}

} // namespace Direct

#ifdef THEME_FAULT_SEAM
int Open(const char* path, int flags, mode_t mode);
int Close(int fd);
ssize_t Read(int fd, void* buffer, size_t count);
ssize_t Pread(int fd, void* buffer, size_t count, off_t offset);
ssize_t Write(int fd, const void* buffer, size_t count);
ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset);
int Fstat(int fd, struct stat* st);
int Stat(const char* path, struct stat* st);
int Lstat(const char* path, struct stat* st);
ssize_t Readlink(const char* path, char* buffer, size_t size);
ssize_t CopyFileRange(int in, int out, size_t count);
int Fsync(int fd);
int SyncFileRange(int fd, off_t offset, off_t count, unsigned int flags);
int Ftruncate(int fd, off_t length);
int Fchmod(int fd, mode_t mode);
int Fchown(int fd, uid_t owner, gid_t group);
int Flock(int fd, int operation);
int Linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags);
int Rename(const char* from, const char* to);
int Unlink(const char* path);
int Openat(int folder, const char* name, int flags, mode_t mode);
int Mkdir(const char* path, mode_t mode);
int Mkdirat(int folder, const char* name, mode_t mode);
DIR* Opendir(const char* path);
dirent* Readdir(DIR* dir);
int Closedir(DIR* dir);
int Chdir(const char* path);
int Fchdir(int fd);
char* Getcwd(char* buffer, size_t size);
int Fremovexattr(int fd, const char* name);
// Copies to `to` the extended attributes of `from` that a copy keeps (the ACL among them);
// -1 with errno set by the first failure.
int CopyAttributes(int from, int to);
int Sigaction(int signal, const struct sigaction* action, struct sigaction* previous);
int Raise(int signal);
int ClockGettime(clockid_t clock, struct timespec* time);
// What compile --watch waits with: inotify, the signals it ends at, and poll over both.
int InotifyInit1(int flags);
int InotifyAddWatch(int fd, const char* path, uint32_t mask);
int InotifyRmWatch(int fd, int watch);
int Sigprocmask(int how, const sigset_t* set, sigset_t* previous);
int Signalfd(int fd, const sigset_t* mask, int flags);
int Poll(struct pollfd* fds, nfds_t count, int timeout);
#else
inline int Open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
inline int Close(int fd) {
    return ::close(fd);
}
inline ssize_t Read(int fd, void* buffer, size_t count) {
    return ::read(fd, buffer, count);
}
inline ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) {
    return ::pread(fd, buffer, count, offset);
}
inline ssize_t Write(int fd, const void* buffer, size_t count) {
    return ::write(fd, buffer, count);
}
inline ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    return ::pwrite(fd, buffer, count, offset);
}
inline int Fstat(int fd, struct stat* st) {
    return ::fstat(fd, st);
}
inline int Stat(const char* path, struct stat* st) {
    return ::stat(path, st);
}
inline int Lstat(const char* path, struct stat* st) {
    return ::lstat(path, st);
}
inline ssize_t Readlink(const char* path, char* buffer, size_t size) {
    return ::readlink(path, buffer, size);
}
inline ssize_t CopyFileRange(int in, int out, size_t count) {
    return ::copy_file_range(in, nullptr, out, nullptr, count, 0);
}
inline int Fsync(int fd) {
    return ::fsync(fd);
}
inline int SyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) {
    return ::sync_file_range(fd, offset, count, flags);
}
inline int Ftruncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}
inline int Fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
inline int Fchown(int fd, uid_t owner, gid_t group) {
    return ::fchown(fd, owner, group);
}
inline int Flock(int fd, int operation) {
    return ::flock(fd, operation);
}
inline int Linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    return ::linkat(fromFolder, from, toFolder, to, flags);
}
inline int Rename(const char* from, const char* to) {
    return ::rename(from, to);
}
inline int Unlink(const char* path) {
    return ::unlink(path);
}
inline int Openat(int folder, const char* name, int flags, mode_t mode) {
    return ::openat(folder, name, flags, mode);
}
inline int Mkdir(const char* path, mode_t mode) {
    return ::mkdir(path, mode);
}
inline int Mkdirat(int folder, const char* name, mode_t mode) {
    return ::mkdirat(folder, name, mode);
}
inline DIR* Opendir(const char* path) {
    return ::opendir(path);
}
inline dirent* Readdir(DIR* dir) {
    return ::readdir(dir);
}
inline int Closedir(DIR* dir) {
    return ::closedir(dir);
}
inline int Chdir(const char* path) {
    return ::chdir(path);
}
inline int Fchdir(int fd) {
    return ::fchdir(fd);
}
inline char* Getcwd(char* buffer, size_t size) {
    return ::getcwd(buffer, size);
}
inline int Fremovexattr(int fd, const char* name) {
    return ::fremovexattr(fd, name);
}
inline int CopyAttributes(int from, int to) {
    return Direct::CopyAttributes(from, to);
}
inline int Sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
    return ::sigaction(signal, action, previous);
}
inline int Raise(int signal) {
    return ::raise(signal);
}
inline int ClockGettime(clockid_t clock, struct timespec* time) {
    return ::clock_gettime(clock, time);
}
inline int InotifyInit1(int flags) {
    return ::inotify_init1(flags);
}
inline int InotifyAddWatch(int fd, const char* path, uint32_t mask) {
    return ::inotify_add_watch(fd, path, mask);
}
inline int InotifyRmWatch(int fd, int watch) {
    return ::inotify_rm_watch(fd, watch);
}
inline int Sigprocmask(int how, const sigset_t* set, sigset_t* previous) {
    return ::sigprocmask(how, set, previous);
}
inline int Signalfd(int fd, const sigset_t* mask, int flags) {
    return ::signalfd(fd, mask, flags);
}
inline int Poll(struct pollfd* fds, nfds_t count, int timeout) {
    return ::poll(fds, count, timeout);
}
#endif

// Called from a signal handler, where the seam could not record them without allocating: the
// seam passes them straight to the system.
inline int UnlinkInSignalHandler(const char* path) {
    return ::unlink(path);
}
inline int RaiseInSignalHandler(int signal) {
    return ::raise(signal);
}
inline ssize_t WriteInSignalHandler(int fd, const void* buffer, size_t count) {
    return ::write(fd, buffer, count);
}
inline void DefaultActionInSignalHandler(int signal) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// Repeats `call` while it fails with EINTR, and returns what it returned last.
template <typename Call> auto RetryInterrupted(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace Sys
