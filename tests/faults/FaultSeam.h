// SPDX-License-Identifier: MIT
#pragma once
// Test control of the fault seam (built into compiler_faultseam only): counts and records every
// system call of the file layer and makes a chosen one fail.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace FaultSeam {

enum class Operation {
    Open,
    Close,
    Read,
    Pread,
    Write,
    Pwrite,
    Fstat,
    Stat,
    Lstat,
    Readlink,
    CopyFileRange,
    Fsync,
    SyncFileRange,
    Ftruncate,
    Fchmod,
    Fchown,
    Flock,
    Linkat,
    Rename,
    Unlink,
    Openat,
    Mkdir,
    Mkdirat,
    Opendir,
    Readdir,
    Closedir,
    Chdir,
    Fchdir,
    Getcwd,
    Fremovexattr,
    CopyAttributes,
    Sigaction,
    Raise,
    ClockGettime,
    InotifyInit1,
    InotifyAddWatch,
    InotifyRmWatch,
    Sigprocmask,
    Signalfd,
    Poll
};

enum class Effect {
    Error,        // the call fails with `error` and does nothing (a failed close still releases)
    ShortRead,    // a read or a copy moves half of what was asked (nothing when asked for one byte)
    ShortWrite,   // a write or a copy moves half of what was asked
    ZeroWrite,    // a write takes nothing: it returns 0
    Signal,       // an open is made, and then the process sends itself `signal`
    Ignored,      // a truncation reports success and does nothing, as fusefat's does
    WholeSeconds, // a status call reports times of whole seconds, as ext3 and FAT keep them
};

struct Fault {
    Effect effect = Effect::Error;
    int error = 0;
    // The 1-based number of the call it hits, counted among the calls it can affect: every call
    // for Error, reads and copies for ShortRead, writes and copies for ShortWrite, writes for
    // ZeroWrite, truncations for Ignored, status calls (Fstat, Stat, Lstat) for WholeSeconds.
    long at = 1;
    bool fromThenOn = false; // every later call it can affect fails too
    bool onlyOperation = false;
    Operation operation = Operation::Open; // with onlyOperation: counts and hits only this one
    int withFlags = 0; // with onlyOperation Open: only opens whose flags hold all of these bits
    int signal = 0;    // Signal
};

struct Call {
    Operation operation = Operation::Open;
    // The descriptor acted on (for Open and Opendir: the one returned; for a directory stream:
    // its descriptor); the source of a copy.
    int fd = -1;
    int target = -1;  // the destination of a copy
    std::string path; // the path it names (Rename: its source; Linkat: the new name)
    int flags = 0;    // Open
    size_t asked = 0; // bytes asked of a read, write or copy, or to be written back
    long result = 0;  // what the call returned (Opendir: its descriptor; Readdir: 1 for an entry)
    int error = 0;    // errno when it failed
    bool injected = false;
    int armed = -1;    // the number of the fault that decided it
    std::string bytes; // what a write actually wrote
};

// Arms one more fault and returns its number for Hits(). A call is offered to the armed faults in
// the order they were armed; a fault counts it only when no earlier one has hit it.
int Arm(const Fault& fault);
// Runs `hook` after each call the seam records, with its record, so that a test can act at a
// chosen call (another process writing a file the run reads, for one). Until Reset().
void AfterEachCall(std::function<void(const Call&)> hook);
// Disarms everything, drops the hook, forgets the record and stops the clock again.
void Reset();
// What ClockGettime reports: until a test says otherwise, a clock that stands far ahead of every
// file's times, so that no media file looks changed within a clock tick of its copy and a run
// makes the same calls however long the test took; `nanoseconds` since the epoch, or the system's
// own clock for none.
void SetClock(std::optional<std::int64_t> nanoseconds);
// Calls made since the last Reset().
const std::vector<Call>& Calls();
// How often fault `armed` (a number from Arm()) decided a call.
long Hits(int armed);

const char* OperationName(Operation operation);

} // namespace FaultSeam
