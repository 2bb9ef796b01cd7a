// SPDX-License-Identifier: MIT
#include "FaultSeam.h"

#include "Sys.h"

#ifndef THEME_FAULT_SEAM
#error "FaultSeam.cpp belongs to the compiler_faultseam library only"
#endif

#include <cerrno>

namespace FaultSeam {
namespace {

struct Armed {
    Fault fault;
    long seen = 0;
    long hits = 0;
};

std::vector<Armed> armed;
std::vector<Call> calls;

bool IsRead(Operation op) {
    return op == Operation::Read || op == Operation::Pread || op == Operation::CopyFileRange;
}

bool IsWrite(Operation op) {
    return op == Operation::Write || op == Operation::CopyFileRange;
}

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
    }
    return false;
}

// Counts the call against the armed faults in order until one hits it, and returns that one;
// `call` learns its number.
const Fault* Decide(Operation op, Call& call) {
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
    call.armed = static_cast<int>(chosen - armed.data());
    return &chosen->fault;
}

// Records a call that failed with `err` (errno keeps it for the caller).
long Failed(Call call, long result, int err, bool injected) {
    call.result = result;
    call.error = err;
    call.injected = injected;
    calls.push_back(std::move(call));
    errno = err;
    return result;
}

template <typename Result> Result Finish(Call call, Result result, bool injected) {
    int err = errno;
    if (result < 0)
        return static_cast<Result>(Failed(std::move(call), result, err, injected));
    call.result = static_cast<long>(result);
    call.injected = injected;
    calls.push_back(std::move(call));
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

size_t Shortened(size_t count) {
    return count / 2;
}

} // namespace

int Arm(const Fault& fault) {
    armed.push_back({fault});
    return static_cast<int>(armed.size()) - 1;
}

void Reset() {
    armed.clear();
    calls.clear();
}

const std::vector<Call>& Calls() {
    return calls;
}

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
    }
    return "?";
}

} // namespace FaultSeam

namespace Sys {

using FaultSeam::Begin;
using FaultSeam::Call;
using FaultSeam::Effect;
using FaultSeam::Operation;

int Open(const char* path, int flags, mode_t mode) {
    Call call = Begin(Operation::Open);
    call.path = path;
    call.flags = flags;
    if (const auto* fault = FaultSeam::Decide(Operation::Open, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    int fd = ::open(path, flags, mode);
    call.fd = fd;
    return FaultSeam::Finish(std::move(call), fd, false);
}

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
    Call call = Begin(Operation::Read, fd);
    call.asked = count;
    const auto* fault = FaultSeam::Decide(Operation::Read, call);
    if (fault && fault->effect == Effect::Error)
        return FaultSeam::Failed(std::move(call), -1, fault->error, true);
    size_t size = fault ? FaultSeam::Shortened(count) : count;
    ssize_t n = size > 0 || count == 0 ? ::read(fd, buffer, size) : 0;
    return FaultSeam::Finish(std::move(call), n, fault != nullptr);
}

ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) {
    Call call = Begin(Operation::Pread, fd);
    call.asked = count;
    const auto* fault = FaultSeam::Decide(Operation::Pread, call);
    if (fault && fault->effect == Effect::Error)
        return FaultSeam::Failed(std::move(call), -1, fault->error, true);
    size_t size = fault ? FaultSeam::Shortened(count) : count;
    ssize_t n = size > 0 || count == 0 ? ::pread(fd, buffer, size, offset) : 0;
    return FaultSeam::Finish(std::move(call), n, fault != nullptr);
}

ssize_t Write(int fd, const void* buffer, size_t count) {
    Call call = Begin(Operation::Write, fd);
    call.asked = count;
    const auto* fault = FaultSeam::Decide(Operation::Write, call);
    if (fault && fault->effect == Effect::Error)
        return FaultSeam::Failed(std::move(call), -1, fault->error, true);
    size_t size = fault ? FaultSeam::Shortened(count) : count;
    ssize_t n = size > 0 || count == 0 ? ::write(fd, buffer, size) : 0;
    if (n > 0)
        call.bytes.assign(static_cast<const char*>(buffer), static_cast<size_t>(n));
    return FaultSeam::Finish(std::move(call), n, fault != nullptr);
}

int Fstat(int fd, struct stat* st) {
    Call call = Begin(Operation::Fstat, fd);
    if (const auto* fault = FaultSeam::Decide(Operation::Fstat, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), ::fstat(fd, st), false);
}

int Stat(const char* path, struct stat* st) {
    Call call = Begin(Operation::Stat);
    call.path = path;
    if (const auto* fault = FaultSeam::Decide(Operation::Stat, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), ::stat(path, st), false);
}

int Lstat(const char* path, struct stat* st) {
    Call call = Begin(Operation::Lstat);
    call.path = path;
    if (const auto* fault = FaultSeam::Decide(Operation::Lstat, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), ::lstat(path, st), false);
}

ssize_t Readlink(const char* path, char* buffer, size_t size) {
    Call call = Begin(Operation::Readlink);
    call.path = path;
    if (const auto* fault = FaultSeam::Decide(Operation::Readlink, call))
        return FaultSeam::Failed(std::move(call), -1, fault->error, true);
    return FaultSeam::Finish(std::move(call), ::readlink(path, buffer, size), false);
}

ssize_t CopyFileRange(int in, int out, size_t count) {
    Call call = Begin(Operation::CopyFileRange, in, out);
    call.asked = count;
    const auto* fault = FaultSeam::Decide(Operation::CopyFileRange, call);
    if (fault && fault->effect == Effect::Error)
        return FaultSeam::Failed(std::move(call), -1, fault->error, true);
    size_t size = fault ? FaultSeam::Shortened(count) : count;
    ssize_t n = size > 0 || count == 0 ? ::copy_file_range(in, nullptr, out, nullptr, size, 0) : 0;
    return FaultSeam::Finish(std::move(call), n, fault != nullptr);
}

int Fsync(int fd) {
    Call call = Begin(Operation::Fsync, fd);
    if (const auto* fault = FaultSeam::Decide(Operation::Fsync, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), ::fsync(fd), false);
}

int Fchmod(int fd, mode_t mode) {
    Call call = Begin(Operation::Fchmod, fd);
    if (const auto* fault = FaultSeam::Decide(Operation::Fchmod, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), ::fchmod(fd, mode), false);
}

int Ftruncate(int fd, off_t length) {
    Call call = Begin(Operation::Ftruncate, fd);
    if (const auto* fault = FaultSeam::Decide(Operation::Ftruncate, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), ::ftruncate(fd, length), false);
}

int Fchown(int fd, uid_t owner, gid_t group) {
    Call call = Begin(Operation::Fchown, fd);
    if (const auto* fault = FaultSeam::Decide(Operation::Fchown, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), ::fchown(fd, owner, group), false);
}

int Flock(int fd, int operation) {
    Call call = Begin(Operation::Flock, fd);
    if (const auto* fault = FaultSeam::Decide(Operation::Flock, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), ::flock(fd, operation), false);
}

int Linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    Call call = Begin(Operation::Linkat, fromFolder);
    call.path = to;
    if (const auto* fault = FaultSeam::Decide(Operation::Linkat, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), ::linkat(fromFolder, from, toFolder, to, flags),
                             false);
}

int Rename(const char* from, const char* to) {
    Call call = Begin(Operation::Rename);
    call.path = from;
    if (const auto* fault = FaultSeam::Decide(Operation::Rename, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), ::rename(from, to), false);
}

int Unlink(const char* path) {
    Call call = Begin(Operation::Unlink);
    call.path = path;
    if (const auto* fault = FaultSeam::Decide(Operation::Unlink, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), ::unlink(path), false);
}

int Openat(int folder, const char* name, int flags, mode_t mode) {
    Call call = Begin(Operation::Openat, folder);
    call.path = name;
    if (const auto* fault = FaultSeam::Decide(Operation::Openat, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    int fd = ::openat(folder, name, flags, mode);
    return FaultSeam::Finish(std::move(call), fd, false);
}

int Mkdir(const char* path, mode_t mode) {
    Call call = Begin(Operation::Mkdir);
    call.path = path;
    if (const auto* fault = FaultSeam::Decide(Operation::Mkdir, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), ::mkdir(path, mode), false);
}

int Mkdirat(int folder, const char* name, mode_t mode) {
    Call call = Begin(Operation::Mkdirat, folder);
    call.path = name;
    if (const auto* fault = FaultSeam::Decide(Operation::Mkdirat, call))
        return static_cast<int>(FaultSeam::Failed(std::move(call), -1, fault->error, true));
    return FaultSeam::Finish(std::move(call), ::mkdirat(folder, name, mode), false);
}

} // namespace Sys
