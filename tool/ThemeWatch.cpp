// SPDX-License-Identifier: MIT
#include "ThemeWatch.h"

#include "DefinitionReader.h"
#include "File.h"
#include "FileError.h"
#include "MediaLine.h"
#include "PathParts.h"
#include "Sys.h"
#include "WorkingFolder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fnmatch.h>
#include <sys/stat.h>

namespace {

// Covers creations, writes, attribute changes, deletions and renames in a folder, and the folder
// itself being deleted or moved. IN_ONLYDIR makes adding a watch fail on anything but a folder.
constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                           IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return Sys::Stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Monotonic time in milliseconds, unaffected by changes to the wall clock: 3 s and 250000000 ns
// give 3250.
std::int64_t NowMs() {
    struct timespec now {};
    if (Sys::ClockGettime(CLOCK_MONOTONIC, &now) != 0)
        throw ErrorFromErrno(errno, "clock");
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// `path` without its last name and the "/" before it; "/" stays, and "" stands for ".".
std::string Above(const std::string& path) {
    std::string folder = FolderPart(path);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder.empty() ? "." : folder;
}

} // namespace

ThemeWatch::ThemeWatch() {
    // Blocking comes before the signalfd, so the stop signals wait to be read from it instead of
    // ending the process. blocked_ is set at once so that Release lifts the mask if a later step
    // fails.
    const sigset_t stop = StopSignals();
    if (Sys::Sigprocmask(SIG_BLOCK, &stop, nullptr) != 0)
        throw ErrorFromErrno(errno, "signals");
    blocked_ = true;
    signals_ = Sys::Signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals_ >= 0)
        inotify_ = Sys::InotifyInit1(IN_CLOEXEC | IN_NONBLOCK);
    // errno is kept before Release, whose calls may change it. The message names the descriptor
    // that failed.
    if (signals_ < 0 || inotify_ < 0) {
        const int error = errno;
        Release();
        throw ErrorFromErrno(error, signals_ < 0 ? "signals" : "inotify");
    }
}

ThemeWatch::~ThemeWatch() {
    Release();
}

// Each descriptor is set to -1 and blocked_ is cleared, so calling this again does nothing.
void ThemeWatch::Release() {
    if (inotify_ >= 0)
        Sys::Close(inotify_);
    inotify_ = -1;
    if (signals_ >= 0) {
        // A stop signal still pending is taken here, not delivered once the mask is lifted.
        signalfd_siginfo taken;
        while (Sys::Read(signals_, &taken, sizeof taken) > 0) {
        }
        Sys::Close(signals_);
    }
    signals_ = -1;
    if (blocked_) {
        const sigset_t stop = StopSignals();
        Sys::Sigprocmask(SIG_UNBLOCK, &stop, nullptr);
        blocked_ = false;
    }
}

// Example: with base "t", media path "img/x/a.png" and t/img missing, neither "t/img/x" nor
// "t/img" is a folder. So "t" is watched for the name "img", and creating it counts as a change.
void ThemeWatch::WatchTheme(const std::string& folder) {
    const std::string base = folder.empty() ? "." : folder;
    wanted_.clear();
    wanted_[base].insert(kDefinitionFileName);
    try {
        DefinitionReader definition(File::OpenForReading(JoinPath(base, kDefinitionFileName)));
        DefinitionLine line;
        while (!definition.Ended()) {
            definition.ReadLine(line);
            if (!IsMediaLine(line))
                continue;
            std::string path = JoinPath(base, MediaPath(line));
            std::string above = Above(path);
            std::string name = NamePart(path);
            // A missing folder is watched for from the nearest one above that exists.
            while (!IsFolder(above) && above != "/" && above != ".") {
                name = NamePart(above);
                above = Above(above);
            }
            if (!name.empty())
                wanted_[above].insert(name);
        }
    } catch (const FileError&) {
        // No definition file to read: its folder is watched for one.
    }
    // Two spellings of one folder get one watch, which holds the names of both.
    std::map<int, std::set<std::string>> names;
    // inotify returns the existing descriptor for a folder that is already watched, and the new
    // mask replaces the old one.
    for (const auto& [above, wanted] : wanted_) {
        const int watch = Sys::InotifyAddWatch(inotify_, above.c_str(), kMask);
        if (watch < 0)
            throw ErrorFromErrno(errno, above);
        names[watch].insert(wanted.begin(), wanted.end());
    }
    // Old watches are removed only after every new one is added. A folder in both sets therefore
    // keeps its watch throughout.
    for (const auto& [watch, unused] : names_)
        if (!names.count(watch))
            Sys::InotifyRmWatch(inotify_, watch);
    names_ = std::move(names);
}

// A wanted name matches exactly, or as an fnmatch pattern when it holds *, ? or [.
bool ThemeWatch::Watched(int watch, const char* name) const {
    auto found = names_.find(watch);
    if (found == names_.end())
        return false;
    for (const std::string& wanted : found->second) {
        if (wanted == name)
            return true;
        if (wanted.find_first_of("*?[") != std::string::npos &&
            fnmatch(wanted.c_str(), name, 0) == 0)
            return true;
    }
    return false;
}

// Drains the non-blocking inotify descriptor until EAGAIN and tells whether any event touched a
// watched name or folder. A read of 0 bytes is treated as EIO.
bool ThemeWatch::ReadEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    bool changed = false;
    for (;;) {
        const ssize_t n = Sys::Read(inotify_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return changed;
        if (n <= 0)
            throw ErrorFromErrno(n < 0 ? errno : EIO, "inotify");
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events lost to a full queue may have been about anything.
            if (event->mask & IN_Q_OVERFLOW)
                changed = true;
            else if (event->len > 0 ? Watched(event->wd, event->name)
                                    : (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) &&
                                          names_.count(event->wd))
                changed = true;
            // Each record is the fixed header plus len bytes of name, padding included.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// Waits until relevant events stop for quietMs. With quietMs 200, events at 1000 and 1150 ms give
// Changed no sooner than 1350 ms. A stop signal gives Stopped at once, even within the quiet time,
// and events for unwatched names do not reset it.
ThemeWatch::Outcome ThemeWatch::WaitForChange(int quietMs) {
    bool changed = false;
    std::int64_t last = 0;
    for (;;) {
        int timeout = -1;
        // Before any change, poll waits without limit. Afterwards it waits only until the quiet
        // time ends, never below 0.
        if (changed)
            timeout = static_cast<int>(std::max<std::int64_t>(0, last + quietMs - NowMs()));
        struct pollfd fds[2] = {{signals_, POLLIN, 0}, {inotify_, POLLIN, 0}};
        const int ready = Sys::Poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw ErrorFromErrno(errno, "poll");
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo taken;
            if (Sys::Read(signals_, &taken, sizeof taken) > 0)
                return Outcome::Stopped;
        }
        if (fds[1].revents & POLLIN && ReadEvents()) {
            changed = true;
            last = NowMs();
            continue;
        }
        // Reached after a timeout, or after an event that changed nothing. The quiet time is
        // checked again here.
        if (changed && NowMs() - last >= quietMs)
            return Outcome::Changed;
    }
}
