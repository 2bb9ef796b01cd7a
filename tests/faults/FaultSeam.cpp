// SPDX-License-Identifier: MIT
#include "FaultSeam.h"

#include "Sys.h"

#ifndef THEME_FAULT_SEAM
#error "FaultSeam.cpp belongs to the compiler_faultseam library only"
#endif

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <unistd.h>

namespace FaultSeam {
namespace {

// An armed fault with two counters. seen counts the calls the fault applied to, and hits counts
// those it hit.
struct Armed {
    Fault fault;
    long seen = 0;
    long hits = 0;
};

// State shared by every Sys wrapper in the process: the armed faults, the log of calls and the
// hook. Reset clears all of them.
std::vector<Armed> armed;
std::vector<Call> calls;
std::function<void(const Call&)> afterEachCall;
// About the year 2096.
constexpr std::int64_t kStoppedClock = std::int64_t(4'000'000'000) * 1'000'000'000;
// The clock starts stopped, so ClockGettime reads this fixed time. SetClock with no value lets the
// real clock through.
std::optional<std::int64_t> clockAt = kStoppedClock;

// The hook gets the stored copy, after the call's result and error are filled in.
void Record(Call call) {
    calls.push_back(std::move(call));
    if (afterEachCall)
        afterEachCall(calls.back());
}

// CopyFileRange counts as both a read and a write, so ShortRead and ShortWrite faults both apply
// to it.
bool IsRead(Operation op) {
    return op == Operation::Read || op == Operation::Pread || op == Operation::CopyFileRange;
}

bool IsWrite(Operation op) {
    return op == Operation::Write || op == Operation::Pwrite || op == Operation::CopyFileRange;
}

// With onlyOperation set, a fault applies only to that operation, and only when every bit of
// withFlags is set in call.flags. For example, withFlags O_CREAT hits only opens that create.
// Without it, any operation the effect allows qualifies.
bool Applies(const Fault& fault, Operation op, const Call& call) {
    if (fault.onlyOperation && fault.operation != op)
        return false;
    if (fault.onlyOperation && (call.flags & fault.withFlags) != fault.withFlags)
        return false;
    switch (fault.effect) {
    case Effect::Error:
        return true;
    case Effect::ShortRead:
        return IsRead(op);
    case Effect::ShortWrite:
        return IsWrite(op);
    case Effect::ZeroWrite:
        return op == Operation::Write || op == Operation::Pwrite;
    case Effect::Signal:
        return op == Operation::Open;
    case Effect::Ignored:
        return op == Operation::Ftruncate;
    case Effect::WholeSeconds:
        return op == Operation::Fstat || op == Operation::Stat || op == Operation::Lstat;
    }
    // Reached only for an effect value outside the cases above, which then applies to nothing.
    return false;
}

// Counts the call against the armed faults in order until one hits it, and returns that one;
// `call` learns its number.
const Fault* Decide(Operation op, Call& call) {
    // Faults are tried in the order they were armed. Every applicable fault before the hit counts
    // the call in seen, and the loop stops at the first hit, so later faults do not count it. With
    // at = 3 a fault hits only its third applicable call; with fromThenOn it hits the third and
    // every later one.
    Armed* chosen = nullptr;
    for (Armed& a : armed) {
        if (!Applies(a.fault, op, call))
            continue;
        long n = ++a.seen;
        if (a.fault.fromThenOn ? n >= a.fault.at : n == a.fault.at) {
            chosen = &a;
            break;
        }
    }
    if (!chosen)
        return nullptr;
    ++chosen->hits;
    // The index matches the number Arm returned, so a recorded call can be traced to its fault.
    call.armed = static_cast<int>(chosen - armed.data());
    return &chosen->fault;
}

// Records a call that failed with `err` (errno keeps it for the caller).
long Failed(Call call, long result, int err, bool injected) {
    // errno is set after Record, so the caller sees err whatever the hook does to errno.
    call.result = result;
    call.error = err;
    call.injected = injected;
    Record(std::move(call));
    errno = err;
    return result;
}

template <typename Result> Result Finish(Call call, Result result, bool injected) {
    // errno is saved before Record and restored after it. The caller then sees the real call's
    // errno, and a negative result is recorded as failed with that error.
    int err = errno;
    if (result < 0)
        return static_cast<Result>(Failed(std::move(call), result, err, injected));
    call.result = static_cast<long>(result);
    call.injected = injected;
    Record(std::move(call));
    errno = err;
    return result;
}

Call Begin(Operation op, int fd = -1, int target = -1) {
    Call call;
    call.operation = op;
    call.fd = fd;
    call.target = target;
    return call;
}

// Halves the count: 10 becomes 5, and 1 or 0 becomes 0.
size_t Shortened(size_t count) {
    return count / 2;
}

} // namespace

// The returned index is what Hits takes and what Call::armed holds. Reset clears the list, so
// older numbers then count nothing.
int Arm(const Fault& fault) {
    armed.push_back({fault});
    return static_cast<int>(armed.size()) - 1;
}

void AfterEachCall(std::function<void(const Call&)> hook) {
    afterEachCall = std::move(hook);
}

// Also stops the clock again, so a test that let the real clock through does not pass that on.
void Reset() {
    armed.clear();
    calls.clear();
    afterEachCall = nullptr;
    clockAt = kStoppedClock;
}

void SetClock(std::optional<std::int64_t> nanoseconds) {
    clockAt = nanoseconds;
}

// Splits the nanoseconds into seconds and the rest: 1'500'000'000 gives 1 s and 500'000'000 ns. It
// returns false when the clock is not set, and the caller then asks the real clock.
bool ClockReading(struct timespec* time) {
    if (!clockAt)
        return false;
    time->tv_sec = static_cast<time_t>(*clockAt / 1'000'000'000);
    time->tv_nsec = static_cast<long>(*clockAt % 1'000'000'000);
    return true;
}

const std::vector<Call>& Calls() {
    return calls;
}

// A number outside the armed list gives 0.
long Hits(int number) {
    return number >= 0 && static_cast<size_t>(number) < armed.size()
               ? armed[static_cast<size_t>(number)].hits
               : 0;
}

const char* OperationName(Operation operation) {
    switch (operation) {
    case Operation::Open:
        return "open";
    case Operation::Close:
        return "close";
    case Operation::Read:
        return "read";
    case Operation::Pread:
        return "pread";
    case Operation::Write:
        return "write";
    case Operation::Pwrite:
        return "pwrite";
    case Operation::Fstat:
        return "fstat";
    case Operation::Stat:
        return "stat";
    case Operation::Lstat:
        return "lstat";
    case Operation::Readlink:
        return "readlink";
    case Operation::CopyFileRange:
        return "copy_file_range";
    case Operation::Fsync:
        return "fsync";
    case Operation::SyncFileRange:
        return "sync_file_range";
    case Operation::Ftruncate:
        return "ftruncate";
    case Operation::Fchmod:
        return "fchmod";
    case Operation::Fchown:
        return "fchown";
    case Operation::Flock:
        return "flock";
    case Operation::Linkat:
        return "linkat";
    case Operation::Rename:
        return "rename";
    case Operation::Unlink:
        return "unlink";
    case Operation::Openat:
        return "openat";
    case Operation::Mkdir:
        return "mkdir";
    case Operation::Mkdirat:
        return "mkdirat";
    case Operation::Opendir:
        return "opendir";
    case Operation::Readdir:
        return "readdir";
    case Operation::Closedir:
        return "closedir";
    case Operation::Chdir:
        return "chdir";
    case Operation::Fchdir:
        return "fchdir";
    case Operation::Getcwd:
        return "getcwd";
    case Operation::Fremovexattr:
        return "fremovexattr";
    case Operation::CopyAttributes:
        return "attr_copy_fd";
    case Operation::Sigaction:
        return "sigaction";
    case Operation::Raise:
        return "raise";
    case Operation::ClockGettime:
        return "clock_gettime";
    case Operation::InotifyInit1:
        return "inotify_init1";
    case Operation::InotifyAddWatch:
        return "inotify_add_watch";
    case Operation::InotifyRmWatch:
        return "inotify_rm_watch";
    case Operation::Sigprocmask:
        return "sigprocmask";
    case Operation::Signalfd:
        return "signalfd";
    case Operation::Poll:
        return "poll";
    }
    return "?";
}

} // namespace FaultSeam

namespace Sys {
namespace {

using FaultSeam::Begin;
using FaultSeam::Call;
using FaultSeam::Effect;
using FaultSeam::Operation;

Call OnPath(Operation op, const char* path, int fd = -1) {
    Call call = Begin(op, fd);
    call.path = path;
    return call;
}

// A call that either fails whole or is made: `real` makes it.
template <typename Real> auto Whole(Call call, Real real) -> decltype(real()) {
    if (const auto* fault = FaultSeam::Decide(call.operation, call))
        return static_cast<decltype(real())>(
            FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), real(), false);
}

// A read, write or copy of `count` bytes, which a fault may also cut short: `real(size, call)`
// moves up to `size` bytes.
template <typename Real> ssize_t Transfer(Call call, size_t count, Real real) {
    // asked keeps the requested count even when a fault moves fewer bytes.
    call.asked = count;
    const auto* fault = FaultSeam::Decide(call.operation, call);
    if (fault && fault->effect == Effect::Error)
        return FaultSeam::Failed(std::move(call), -1, fault->error, true);
    // With count 10, ShortRead or ShortWrite moves at most 5 bytes. ZeroWrite gives size 0, so
    // real is skipped and 0 is returned without touching the file. A count of 0 still reaches real
    // with 0.
    size_t size = !fault                               ? count
                  : fault->effect == Effect::ZeroWrite ? 0
                                                       : FaultSeam::Shortened(count);
    ssize_t n = size > 0 || count == 0 ? real(size, call) : 0;
    return FaultSeam::Finish(std::move(call), n, fault != nullptr);
}

} // namespace

// A Signal fault lets the open go through and be recorded, then sends the signal to this process.
// Any other fault fails the open with its error.
int Open(const char* path, int flags, mode_t mode) {
    Call call = OnPath(Operation::Open, path);
    call.flags = flags;
    const auto* fault = FaultSeam::Decide(Operation::Open, call);
    if (fault && fault->effect != Effect::Signal)
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    int fd = ::open(path, flags, mode);
    call.fd = fd;
    fd = FaultSeam::Finish(std::move(call), fd, fault != nullptr);
    // The signal is sent only after Finish, so the open is in Calls() before any handler runs.
    if (fault)
        ::kill(::getpid(), fault->signal);
    return fd;
}

// The descriptor is closed either way; a fault changes only the reported result and error.
int Close(int fd) {
    Call call = Begin(Operation::Close, fd);
    if (const auto* fault = FaultSeam::Decide(Operation::Close, call)) {
        // As the kernel does: the descriptor is gone even when close() reports an error.
        ::close(fd);
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    }
    return FaultSeam::Finish(std::move(call), ::close(fd), false);
}

ssize_t Read(int fd, void* buffer, size_t count) {
    return Transfer(Begin(Operation::Read, fd), count,
                    [&](size_t size, Call&) { return ::read(fd, buffer, size); });
}

ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) {
    return Transfer(Begin(Operation::Pread, fd), count,
                    [&](size_t size, Call&) { return ::pread(fd, buffer, size, offset); });
}

ssize_t Write(int fd, const void* buffer, size_t count) {
    return Transfer(Begin(Operation::Write, fd), count, [&](size_t size, Call& call) {
        ssize_t n = ::write(fd, buffer, size);
        // bytes keeps only what was written, so a shortened write records the shorter part.
        if (n > 0)
            call.bytes.assign(static_cast<const char*>(buffer), static_cast<size_t>(n));
        return n;
    });
}

ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    return Transfer(Begin(Operation::Pwrite, fd), count, [&](size_t size, Call& call) {
        ssize_t n = ::pwrite(fd, buffer, size, offset);
        if (n > 0)
            call.bytes.assign(static_cast<const char*>(buffer), static_cast<size_t>(n));
        return n;
    });
}

// Recorded with in as fd and out as target. Null offsets make both descriptors' file positions
// advance.
ssize_t CopyFileRange(int in, int out, size_t count) {
    return Transfer(Begin(Operation::CopyFileRange, in, out), count, [&](size_t size, Call&) {
        return ::copy_file_range(in, nullptr, out, nullptr, size, 0);
    });
}

// A status call, whose times a fault may cut to whole seconds: `real()` makes it.
template <typename Real> int Status(Call call, struct stat* st, Real real) {
    // Only WholeSeconds lets the call through. Every other applicable fault fails it with the
    // fault's error.
    const auto* fault = FaultSeam::Decide(call.operation, call);
    if (fault && fault->effect != Effect::WholeSeconds)
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    int result = real();
    // The nanoseconds are cut only when the real call succeeded, since st is not filled on
    // failure.
    if (fault && result == 0)
        st->st_atim.tv_nsec = st->st_mtim.tv_nsec = st->st_ctim.tv_nsec = 0;
    return FaultSeam::Finish(std::move(call), result, fault != nullptr);
}

int Fstat(int fd, struct stat* st) {
    return Status(Begin(Operation::Fstat, fd), st, [&] { return ::fstat(fd, st); });
}

int Stat(const char* path, struct stat* st) {
    return Status(OnPath(Operation::Stat, path), st, [&] { return ::stat(path, st); });
}

int Lstat(const char* path, struct stat* st) {
    return Status(OnPath(Operation::Lstat, path), st, [&] { return ::lstat(path, st); });
}

ssize_t Readlink(const char* path, char* buffer, size_t size) {
    return Whole(OnPath(Operation::Readlink, path), [&] { return ::readlink(path, buffer, size); });
}

int Fsync(int fd) {
    return Whole(Begin(Operation::Fsync, fd), [&] { return ::fsync(fd); });
}

int SyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) {
    Call call = Begin(Operation::SyncFileRange, fd);
    // asked records the requested range length.
    call.asked = static_cast<size_t>(count);
    return Whole(std::move(call), [&] { return ::sync_file_range(fd, offset, count, flags); });
}

int Fchmod(int fd, mode_t mode) {
    return Whole(Begin(Operation::Fchmod, fd), [&] { return ::fchmod(fd, mode); });
}

int Ftruncate(int fd, off_t length) {
    Call call = Begin(Operation::Ftruncate, fd);
    const auto* fault = FaultSeam::Decide(Operation::Ftruncate, call);
    // An Ignored fault returns 0 without truncating, and the call is recorded as injected.
    if (fault && fault->effect == Effect::Ignored)
        return FaultSeam::Finish(std::move(call), 0, true);
    if (fault)
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), ::ftruncate(fd, length), false);
}

int Fchown(int fd, uid_t owner, gid_t group) {
    return Whole(Begin(Operation::Fchown, fd), [&] { return ::fchown(fd, owner, group); });
}

int Flock(int fd, int operation) {
    return Whole(Begin(Operation::Flock, fd), [&] { return ::flock(fd, operation); });
}

// The destination name and the source folder are recorded, not the source name.
int Linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    return Whole(OnPath(Operation::Linkat, to, fromFolder),
                 [&] { return ::linkat(fromFolder, from, toFolder, to, flags); });
}

// Only the source path is recorded.
int Rename(const char* from, const char* to) {
    return Whole(OnPath(Operation::Rename, from), [&] { return ::rename(from, to); });
}

int Unlink(const char* path) {
    return Whole(OnPath(Operation::Unlink, path), [&] { return ::unlink(path); });
}

int Openat(int folder, const char* name, int flags, mode_t mode) {
    return Whole(OnPath(Operation::Openat, name, folder),
                 [&] { return ::openat(folder, name, flags, mode); });
}

int Mkdir(const char* path, mode_t mode) {
    return Whole(OnPath(Operation::Mkdir, path), [&] { return ::mkdir(path, mode); });
}

int Mkdirat(int folder, const char* name, mode_t mode) {
    return Whole(OnPath(Operation::Mkdirat, name, folder),
                 [&] { return ::mkdirat(folder, name, mode); });
}

int Fremovexattr(int fd, const char* name) {
    return Whole(OnPath(Operation::Fremovexattr, name, fd),
                 [&] { return ::fremovexattr(fd, name); });
}

int CopyAttributes(int from, int to) {
    return Whole(Begin(Operation::CopyAttributes, from, to),
                 [&] { return Direct::CopyAttributes(from, to); });
}

int Sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
    return Whole(Begin(Operation::Sigaction),
                 [&] { return ::sigaction(signal, action, previous); });
}

int Raise(int signal) {
    return Whole(Begin(Operation::Raise), [&] { return ::raise(signal); });
}

int ClockGettime(clockid_t clock, struct timespec* time) {
    // A fault still fails the call. Otherwise the stopped clock answers, and the real clock
    // answers only after SetClock with no value.
    return Whole(Begin(Operation::ClockGettime),
                 [&] { return FaultSeam::ClockReading(time) ? 0 : ::clock_gettime(clock, time); });
}

int InotifyInit1(int flags) {
    return Whole(Begin(Operation::InotifyInit1), [&] { return ::inotify_init1(flags); });
}

int InotifyAddWatch(int fd, const char* path, uint32_t mask) {
    return Whole(OnPath(Operation::InotifyAddWatch, path, fd),
                 [&] { return ::inotify_add_watch(fd, path, mask); });
}

int InotifyRmWatch(int fd, int watch) {
    return Whole(Begin(Operation::InotifyRmWatch, fd),
                 [&] { return ::inotify_rm_watch(fd, watch); });
}

int Sigprocmask(int how, const sigset_t* set, sigset_t* previous) {
    return Whole(Begin(Operation::Sigprocmask), [&] { return ::sigprocmask(how, set, previous); });
}

int Signalfd(int fd, const sigset_t* mask, int flags) {
    return Whole(Begin(Operation::Signalfd, fd), [&] { return ::signalfd(fd, mask, flags); });
}

int Poll(struct pollfd* fds, nfds_t count, int timeout) {
    return Whole(Begin(Operation::Poll), [&] { return ::poll(fds, count, timeout); });
}

int Chdir(const char* path) {
    return Whole(OnPath(Operation::Chdir, path), [&] { return ::chdir(path); });
}

int Fchdir(int fd) {
    return Whole(Begin(Operation::Fchdir, fd), [&] { return ::fchdir(fd); });
}

DIR* Opendir(const char* path) {
    Call call = OnPath(Operation::Opendir, path);
    if (const auto* fault = FaultSeam::Decide(Operation::Opendir, call)) {
        FaultSeam::Failed(std::move(call), -1, fault->error, true);
        return nullptr;
    }
    DIR* dir = ::opendir(path);
    // The stream's descriptor is recorded. On failure -1 goes to Finish, which records opendir's
    // errno.
    int fd = dir ? ::dirfd(dir) : -1;
    call.fd = fd;
    FaultSeam::Finish(std::move(call), fd, false);
    return dir;
}

dirent* Readdir(DIR* dir) {
    Call call = Begin(Operation::Readdir, ::dirfd(dir));
    if (const auto* fault = FaultSeam::Decide(Operation::Readdir, call)) {
        FaultSeam::Failed(std::move(call), -1, fault->error, true);
        return nullptr;
    }
    // errno is zeroed because readdir signals both the end and an error with null; only a changed
    // errno marks an error.
    int before = errno;
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry && errno != 0) {
        FaultSeam::Failed(std::move(call), -1, errno, false);
        return nullptr;
    }
    // The caller's errno is put back. The result recorded is 1 for an entry and 0 for the end of
    // the stream.
    errno = before;
    FaultSeam::Finish(std::move(call), entry ? 1 : 0, false);
    return entry;
}

int Closedir(DIR* dir) {
    Call call = Begin(Operation::Closedir, ::dirfd(dir));
    if (const auto* fault = FaultSeam::Decide(Operation::Closedir, call)) {
        // As with close(): the stream is gone even when closedir() reports an error.
        ::closedir(dir);
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    }
    return FaultSeam::Finish(std::move(call), ::closedir(dir), false);
}

char* Getcwd(char* buffer, size_t size) {
    Call call = Begin(Operation::Getcwd);
    if (const auto* fault = FaultSeam::Decide(Operation::Getcwd, call)) {
        FaultSeam::Failed(std::move(call), -1, fault->error, true);
        return nullptr;
    }
    char* here = ::getcwd(buffer, size);
    // Recorded as 0 on success and -1 on failure. Finish then records getcwd's errno.
    FaultSeam::Finish(std::move(call), here ? 0 : -1, false);
    return here;
}

} // namespace Sys
