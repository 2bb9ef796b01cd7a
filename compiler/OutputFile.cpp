// SPDX-License-Identifier: MIT
#include "OutputFile.h"

#include "FileError.h"
#include "PathParts.h"
#include "Sys.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit
// Read and write: a theme written in place is read back from its temporary file.
constexpr int kTemporaryFlags = O_RDWR | kOpenFlags;
// A temporary name stays far below the 255 bytes a name may have, whatever the target's length.
constexpr size_t kTemporaryStemSize = 64;
constexpr char kAccessAcl[] = "system.posix_acl_access";

std::string FolderOrHere(const std::string& folder) {
    return folder.empty() ? "." : folder;
}

// A hidden name in `folder` that begins like `target`'s name, plus `suffix`.
std::string TemporaryName(const std::string& folder, const std::string& target,
                          const std::string& suffix) {
    return folder + "." + NamePart(target).substr(0, kTemporaryStemSize) + "." + suffix;
}

// Eight letters or digits that another file's name is unlikely to end in.
std::string RandomSuffix() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand random(std::random_device{}());
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix += kLetters[random() % (sizeof kLetters - 1)];
    return suffix;
}

// The file systems and kernels that have no unnamed files.
bool NoUnnamedFiles(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

// A file system without owners or permission bits (FAT, many FUSE ones): as with `cp -p`, no
// reason to fail, since the old file had none to keep either.
bool NotSupported(int err) {
    return err == ENOSYS || err == EOPNOTSUPP;
}

// Named temporary files that SIGTERM, SIGINT and SIGHUP remove before their default action ends
// the process: a run interrupted on a file system without unnamed files leaves nothing of its
// own. The handler may run on any thread, so each name is complete before its slot is marked.
struct SignalSlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};
// A theme and its dependency file at once, with room to spare.
SignalSlot signalSlots[4];
constexpr int kCleanedSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previousActions[std::size(kCleanedSignals)];
bool handled[std::size(kCleanedSignals)];
int handlerUsers = 0; // slots in use and holds; only the thread of the runs counts them

// While a theme is written in place these signals are held: the first waits until the theme is
// whole, and a second ends the process at once, with these last words on standard error naming
// the complete new theme.
std::atomic<bool> holding{false};
std::atomic<int> heldSignal{0};
char lastWords[2 * PATH_MAX];
size_t lastWordsSize = 0;

extern "C" void OnCleanedSignal(int signal) {
    int saved = errno;
    if (holding.load()) {
        int none = 0;
        if (heldSignal.compare_exchange_strong(none, signal)) {
            errno = saved;
            return;
        }
        Sys::WriteInSignalHandler(STDERR_FILENO, lastWords, lastWordsSize);
    }
    for (SignalSlot& slot : signalSlots)
        if (slot.used.load())
            Sys::UnlinkInSignalHandler(slot.path);
    // The raised signal waits until the handler returns and then meets the default action.
    Sys::DefaultActionInSignalHandler(signal);
    Sys::RaiseInSignalHandler(signal);
    errno = saved;
}

// Installs the handler for the signals whose action is the default one (an ignored SIGHUP, as
// under nohup, stays ignored). Failing that, a signal leaves the file behind as it did before:
// the run itself loses nothing.
void HandleSignals() {
    struct sigaction action = {};
    action.sa_handler = OnCleanedSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kCleanedSignals)
        sigaddset(&action.sa_mask, signal);
    for (size_t i = 0; i < std::size(kCleanedSignals); ++i) {
        handled[i] = Sys::Sigaction(kCleanedSignals[i], nullptr, &previousActions[i]) == 0 &&
                     !(previousActions[i].sa_flags & SA_SIGINFO) &&
                     previousActions[i].sa_handler == SIG_DFL &&
                     Sys::Sigaction(kCleanedSignals[i], &action, nullptr) == 0;
    }
}

void RestoreSignals() {
    for (size_t i = 0; i < std::size(kCleanedSignals); ++i)
        if (handled[i])
            Sys::Sigaction(kCleanedSignals[i], &previousActions[i], nullptr);
}

void UseHandler() {
    if (handlerUsers++ == 0)
        HandleSignals();
}

void StopUsingHandler() {
    if (--handlerUsers == 0)
        RestoreSignals();
}

// The slot that now holds `path`, or -1 where none is free or the name does not fit.
int RemoveOnSignals(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return -1;
    for (SignalSlot& slot : signalSlots) {
        if (slot.used.load())
            continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.used.store(true);
        UseHandler();
        return static_cast<int>(&slot - signalSlots);
    }
    return -1;
}

void KeepOnSignals(int slot) {
    signalSlots[slot].used.store(false);
    StopUsingHandler();
}

// `path` from the root, for words that outlive the working directory's meaning to the reader.
std::string FromRoot(const std::string& path) {
    char here[PATH_MAX];
    if (path.empty() || path.front() == '/' || !Sys::Getcwd(here, sizeof here))
        return path;
    return JoinPath(here, path);
}

// Holds SIGTERM, SIGINT and SIGHUP while a theme is written over in place from the complete copy
// `copy`: a signal then would leave the theme part new, part old. When the hold ends, the signal
// held is raised; an error leaving meanwhile is told on standard error first, as nobody else
// will tell it once the signal has ended the process.
class SignalHold {
public:
    SignalHold(const std::string& target, const std::string& copy) {
        const FileError interrupted(FileErrorKind::Interrupted, 0, "write", target,
                                    {.leftAs = FromRoot(copy)});
        const std::string words = std::string(program_invocation_short_name) + ": " +
                                  ShownErrorText(interrupted.Text()) + "\n";
        lastWordsSize = std::min(words.size(), sizeof lastWords);
        std::memcpy(lastWords, words.data(), lastWordsSize);
        heldSignal.store(0);
        holding.store(true);
        UseHandler();
    }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
    ~SignalHold() {
        holding.store(true);
        StopUsingHandler();
        int signal = heldSignal.exchange(0);
        if (signal == 0)
            return;
        if (!done_)
            Sys::Write(STDERR_FILENO, failure_.data(), failure_.size());
        Sys::Raise(signal);
    }
    // The theme is whole: the signal held ends the process without words.
    void Done() { done_ = true; }
    // What a signal held until an error leaves tells on its way out.
    void Failed(const FileError& error) {
        failure_ =
            std::string(program_invocation_short_name) + ": " + ShownErrorText(error.Text()) + "\n";
    }

private:
    bool done_ = false;
    std::string failure_;
};

// Opens a new file for the theme in `folder`: an unnamed one, or where the file system has none a
// hidden named one, whose name `named` receives and which `signalSlot` then holds. -1 with errno
// when neither can be made.
int OpenTemporary(const std::string& folder, const std::string& target, std::string& named,
                  int& signalSlot) {
    int fd = Sys::RetryInterrupted(
        [&] { return Sys::Open(FolderOrHere(folder).c_str(), O_TMPFILE | kTemporaryFlags, 0666); });
    if (fd >= 0 || !NoUnnamedFiles(errno))
        return fd;
    for (;;) {
        std::string name = TemporaryName(folder, target, RandomSuffix());
        // Named before it exists, so that no signal finds the file made and not yet known.
        signalSlot = RemoveOnSignals(name);
        fd = Sys::RetryInterrupted(
            [&] { return Sys::Open(name.c_str(), kTemporaryFlags | O_CREAT | O_EXCL, 0666); });
        if (fd >= 0) {
            named = name;
            return fd;
        }
        int err = errno;
        if (signalSlot >= 0)
            KeepOnSignals(signalSlot);
        signalSlot = -1;
        errno = err;
        if (err != EEXIST)
            return fd;
    }
}

} // namespace

std::string ResolveOutputPath(const std::string& path) {
    std::string current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st;
        if (Sys::Lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return current;
            throw ErrorFromErrno(errno, "resolve", current);
        }
        if (!S_ISLNK(st.st_mode))
            return current;
        std::string target(PATH_MAX, '\0');
        ssize_t size = Sys::Readlink(current.c_str(), target.data(), target.size());
        if (size < 0)
            throw ErrorFromErrno(errno, "resolve", current);
        target.resize(static_cast<size_t>(size));
        current = JoinPath(FolderPart(current), target);
    }
    throw ErrorFromErrno(ELOOP, "resolve", path);
}

File CreateHiddenBeside(const std::string& target, std::string& name) {
    std::string folder = FolderPart(target);
    for (;;) {
        std::string candidate = TemporaryName(folder, target, RandomSuffix());
        int fd = Sys::RetryInterrupted(
            [&] { return Sys::Open(candidate.c_str(), kTemporaryFlags | O_CREAT | O_EXCL, 0600); });
        if (fd >= 0) {
            name = candidate;
            return File::Adopt(fd, candidate);
        }
        if (errno == EEXIST)
            continue;
        if (!folder.empty() && (errno == EACCES || errno == EPERM)) {
            folder.clear();
            continue;
        }
        throw ErrorFromErrno(errno, "create", candidate);
    }
}

OutputFile::OutputFile(const std::string& path, const std::string& workFolder)
    : target_(ResolveOutputPath(path)), folder_(FolderPart(target_)), writer_([&] {
          if (target_.empty() || target_.back() == '/')
              throw ErrorFromErrno(EISDIR, "create", target_);
          struct stat existing;
          if (Sys::Stat(target_.c_str(), &existing) == 0) {
              // Renaming over a folder or a device would replace something that is not a theme.
              if (!S_ISREG(existing.st_mode))
                  throw ErrorFromErrno(S_ISDIR(existing.st_mode) ? EISDIR : EACCES, "create",
                                       target_);
              // The rename needs only the folder's permission; writing in place needed the
              // file's, and a file this user may not write must stay as it is.
              OpenPrevious();
              previous_.Close();
              replacesExisting_ = true;
          } else if (errno != ENOENT) {
              throw ErrorFromErrno(errno, "create", target_);
          }
          int fd = OpenTemporary(folder_, target_, temporary_, signalSlot_);
          if (fd < 0 && replacesExisting_ && (errno == EACCES || errno == EPERM)) {
              // A folder this user may not write, holding a theme this user may: the new theme
              // is put together in the work folder and then written in place.
              folder_ = workFolder.empty() ? std::string() : JoinPath(workFolder, "");
              inPlace_ = true;
              fd = OpenTemporary(folder_, target_, temporary_, signalSlot_);
          }
          if (fd < 0)
              throw ErrorFromErrno(errno, "create", target_);
          return FileWriter(File::Adopt(fd, target_));
      }()) {}

OutputFile::~OutputFile() {
    if (!committed_ && !keepTemporary_ && !temporary_.empty())
        Sys::Unlink(temporary_.c_str());
    ForgetOnSignals();
}

void OutputFile::OpenPrevious() {
    previous_ = File::OpenForWriting(target_, "create");
}

void OutputFile::ForgetOnSignals() {
    if (signalSlot_ >= 0)
        KeepOnSignals(signalSlot_);
    signalSlot_ = -1;
}

void OutputFile::GiveName() {
    int fd = writer_.Target().Fd();
    std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
    for (;;) {
        std::string name = TemporaryName(folder_, target_, RandomSuffix());
        int result =
            Sys::Linkat(AT_FDCWD, byDescriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        // Without /proc, the descriptor itself (which needs the privilege to link any file).
        if (result != 0 && errno == ENOENT)
            result = Sys::Linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (result == 0) {
            temporary_ = name;
            return;
        }
        if (errno != EEXIST)
            writer_.Target().Fail(errno, "create");
    }
}

// What writing in place would have kept, given to the new file: false where this user cannot
// give it all, and so must write in place. The owner and group only where the new file's differ
// (on a file system that ignores owners they do not), the ACL and extended attributes before the
// permission bits, which the ACL's mask follows and which may take away the write access that
// setting user attributes needs.
bool OutputFile::GiveIdentity() {
    File& file = writer_.Target();
    struct stat old = previous_.Status();
    // Its other names would keep the old theme.
    if (old.st_nlink > 1)
        return false;
    struct stat now = file.Status();
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        uid_t owner = now.st_uid != old.st_uid ? old.st_uid : static_cast<uid_t>(-1);
        gid_t group = now.st_gid != old.st_gid ? old.st_gid : static_cast<gid_t>(-1);
        if (Sys::Fchown(file.Fd(), owner, group) != 0) {
            if (errno == EPERM)
                return false;
            if (!NotSupported(errno))
                file.Fail(errno, "set the owner of");
        }
    }
    // An ACL the new file took from its folder's default was not the old file's.
    if (Sys::Fremovexattr(file.Fd(), kAccessAcl) != 0 && errno != ENODATA && !NotSupported(errno))
        file.Fail(errno, "set the ACL of");
    if (Sys::CopyAttributes(previous_.Fd(), file.Fd()) != 0) {
        if (errno == EPERM)
            return false;
        file.Fail(errno, "copy the ACL and extended attributes to");
    }
    if (Sys::Fchmod(file.Fd(), old.st_mode & 07777) != 0) {
        if (errno == EPERM)
            return false;
        if (!NotSupported(errno))
            file.Fail(errno, "set permissions of");
    }
    return true;
}

void OutputFile::WriteInPlace() {
    // Held from before the copy's name is let go, so that no signal finds it unheld.
    SignalHold hold(target_, temporary_);
    // From here on the named temporary file may be the only complete copy of the new theme.
    ForgetOnSignals();
    keepTemporary_ = true;
    File& source = writer_.Target();
    const std::uint64_t size = writer_.Position();
    try {
        auto buffer = std::make_unique<char[]>(FileWriter::kBufferSize);
        for (std::uint64_t done = 0; done < size;) {
            size_t chunk =
                static_cast<size_t>(std::min<std::uint64_t>(size - done, FileWriter::kBufferSize));
            source.ReadExactAt(buffer.get(), chunk, done);
            previous_.WriteAll(buffer.get(), chunk);
            done += chunk;
        }
        writer_.Close();
        if (Sys::Ftruncate(previous_.Fd(), static_cast<off_t>(size)) != 0)
            previous_.Fail(errno, "truncate");
        previous_.Sync();
        // Some file systems report a truncation they never made (fusefat).
        if (previous_.Size() != size)
            throw FileError(FileErrorKind::OldBytesKept, 0, "truncate", target_);
        previous_.Close();
    } catch (const FileError& e) {
        ErrorSubject subject = e.Subject();
        subject.leftAs = temporary_;
        FileError kept(e.Kind(), e.Number(), e.Operation(), e.Path(), std::move(subject));
        hold.Failed(kept);
        throw kept;
    }
    committed_ = true;
    // The theme is in place: a copy that cannot be removed loses nothing.
    Sys::Unlink(temporary_.c_str());
    hold.Done();
}

void OutputFile::StartWriteBack() {
    // What the writer still buffers is not flushed for it: it goes with the sync.
    if (replacesExisting_)
        writeBack_.Written(writer_.Position());
}

void OutputFile::Commit(const std::function<void()>& beforeRename) {
    writer_.Flush();
    File& file = writer_.Target();
    if (replacesExisting_) {
        // Opened again only now: a run holds no more files at once than it did.
        OpenPrevious();
        if (!inPlace_)
            inPlace_ = !GiveIdentity();
        // The old file is only replaced by one that is surely on disk.
        writer_.Sync();
    }
    if (beforeRename)
        beforeRename();
    if (temporary_.empty())
        GiveName();
    if (inPlace_) {
        WriteInPlace();
        return;
    }
    writer_.Close();
    previous_.Close();
    if (Sys::Rename(temporary_.c_str(), target_.c_str()) != 0)
        file.Fail(errno, "rename");
    committed_ = true;
    ForgetOnSignals();
}
