// SPDX-License-Identifier: MIT
// The merge when something happens to its files part-way: a media file written to while it is
// copied, a disk that fills up after some files are merged, and a kernel copy the target refuses.

#include "CompileRun.h"
#include "FaultSeam.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using FaultSeam::Call;
using FaultSeam::Effect;
using FaultSeam::Fault;
using FaultSeam::Operation;
using testsupport::ActingProgress;
using testsupport::CompileFailure;
using testsupport::Counted;
using testsupport::Int32;
using testsupport::ReadFile;
using testsupport::RecordingProgress;
using testsupport::ScratchDir;
using testsupport::WriteFile;

const std::string kPrevious = "the previous theme";
constexpr size_t kMiB = 1024 * 1024;

// Writes `size` bytes of `fill` at `offset` of `path` in place, as another program would.
void WriteInPlace(const char* path, off_t offset, size_t size, char fill) {
    int fd = ::open(path, O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string bytes(size, fill);
    EXPECT_EQ(::pwrite(fd, bytes.data(), size, offset), static_cast<ssize_t>(size));
    ::close(fd);
}

// Compiles into "out.thm" and resets the seam; the error that ended the run, if any.
std::optional<FileError> FailedRun(FoundImageList& found, CompileProgress& progress) {
    std::optional<FileError> error = CompileFailure("out.thm", found, progress);
    FaultSeam::Reset();
    return error;
}

TEST(MergeFaults, AMediaFileRewrittenWhileItIsCopiedEndsTheRunAndKeepsThePreviousTheme) {
    // Another program rewrites 1 MiB at the start, already copied, and 1 MiB at the end, not yet
    // copied: the block would be neither the old file nor the new one.
    struct Case {
        const char* name;
        Fault copy; // how the copy is made to go in more than one step
    };
    const Case cases[] = {
        {"kernel copy", Fault{Effect::ShortRead, 0, 1, false, true, Operation::CopyFileRange}},
        {"read and write", Fault{Effect::Error, EXDEV, 1, true, true, Operation::CopyFileRange}},
    };
    const off_t size = 8 * kMiB;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteFile("Theme.Dat", "A=a.bmp\r\nBig=big.wav\r\nplain\r\n");
        WriteFile("a.bmp", "aaaa");
        WriteFile("big.wav", std::string(static_cast<size_t>(size), 'o'));
        // Its times from long ago, so that a clock of coarse ticks sees the rewrite too.
        timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, "big.wav", old, 0), 0);
        WriteFile("out.thm", kPrevious);

        FaultSeam::Reset();
        FaultSeam::Arm(c.copy);
        int media = -1;
        bool rewritten = false;
        FaultSeam::AfterEachCall([&](const Call& call) {
            if (call.operation == Operation::Open && call.path == "big.wav")
                media = static_cast<int>(call.result);
            bool copied =
                (call.operation == Operation::CopyFileRange || call.operation == Operation::Read) &&
                call.fd == media && call.result > 0;
            if (copied && !rewritten) {
                rewritten = true;
                WriteInPlace("big.wav", 0, kMiB, 'n');
                WriteInPlace("big.wav", size - static_cast<off_t>(kMiB), kMiB, 'n');
            }
        });
        RecordingProgress progress;
        FoundImageList found;
        std::optional<FileError> error = FailedRun(found, progress);
        EXPECT_TRUE(rewritten);
        if (!error) {
            ADD_FAILURE() << "the run packed a torn copy";
            continue;
        }
        EXPECT_EQ(error->Kind(), FileErrorKind::MediaChanged);
        EXPECT_EQ(error->Text(), "\"big.wav\" changed while the compile run was copying it, so "
                                 "its packed copy would be neither its old content nor its new "
                                 "one; the previous theme file is kept. Start the run again");
        EXPECT_EQ(error->Path(), "big.wav");
        EXPECT_EQ(ReadFile("out.thm"), kPrevious);
        EXPECT_EQ(found, FoundImageList{"Big=big.wav"});
        EXPECT_EQ(ReadFile("Images.Idx"), Counted("A=a.bmp,") + Int32(8));
    }
}

// Runs `command` through the shell; true when it succeeded.
bool Shell(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// Waits for the start of the next second of the system's clock, and then for the kernel's coarse
// clock, which stamps files' times, to have reached it too.
void AtTheNextSecond() {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::this_thread::sleep_for(std::chrono::nanoseconds(1'000'000'000 - now.tv_nsec + 30'000'000));
}

// On a file system of one-second times, a same-size rewrite during the copy within the second
// of the file's previous change leaves its size and times as they were ("racily clean"): its
// content, read again after the copy, tells.
TEST(MergeFaults, AMediaFileRewrittenWithinOneTimestampTickEndsTheRun) {
    struct Case {
        const char* name;
        bool image; // a real ext4 of 128-byte inodes, else times cut to seconds by the seam
    };
    const off_t size = 4 * kMiB;
    for (const Case c : {Case{"times of whole seconds", false},
                         Case{"ext4 with 128-byte inodes, which keep whole seconds", true}}) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        // Left and unmounted whatever ends the case.
        struct Unmount {
            std::string folder;
            ~Unmount() {
                if (!folder.empty() && ::chdir(folder.c_str()) == 0)
                    Shell("umount mnt");
            }
        } unmount;
        if (c.image) {
            if (::geteuid() != 0 || !Shell("command -v mkfs.ext4"))
                GTEST_SKIP() << "needs root and mkfs.ext4 (e2fsprogs) to mount an ext4 image";
            if (!Shell(
                    "truncate -s 32M ext4.img && mkfs.ext4 -q -F -I 128 ext4.img && mkdir mnt && "
                    "mount -o loop ext4.img mnt")) {
                std::printf("[ skipped  ] %s: no loop mount here\n", c.name);
                continue;
            }
            unmount.folder = dir.Path().string();
            ASSERT_EQ(::chdir("mnt"), 0);
        }
        FaultSeam::Reset();
        FaultSeam::SetClock(std::nullopt);
        if (!c.image)
            FaultSeam::Arm(Fault{.effect = Effect::WholeSeconds, .fromThenOn = true});
        // Copied in more than one step, where the copy is the kernel's.
        FaultSeam::Arm(Fault{Effect::ShortRead, 0, 1, false, true, Operation::CopyFileRange});
        AtTheNextSecond();
        WriteFile("Theme.Dat", "A=a.bmp\r\nBig=big.wav\r\nplain\r\n");
        WriteFile("a.bmp", "aaaa");
        WriteFile("big.wav", std::string(static_cast<size_t>(size), 'o'));
        WriteFile("out.thm", kPrevious);
        int media = -1;
        bool rewritten = false;
        FaultSeam::AfterEachCall([&](const Call& call) {
            if (call.operation == Operation::Open && call.path == "big.wav")
                media = static_cast<int>(call.result);
            bool copied =
                (call.operation == Operation::CopyFileRange || call.operation == Operation::Read) &&
                call.fd == media && call.result > 0;
            if (copied && !rewritten) {
                rewritten = true;
                WriteInPlace("big.wav", 0, static_cast<size_t>(size), 'n');
            }
        });
        RecordingProgress progress;
        FoundImageList found;
        std::optional<FileError> error = FailedRun(found, progress);
        EXPECT_TRUE(rewritten);
        if (!error) {
            ADD_FAILURE() << "the run packed a torn copy";
            continue;
        }
        EXPECT_EQ(error->Kind(), FileErrorKind::MediaChanged);
        EXPECT_EQ(error->Path(), "big.wav");
        EXPECT_EQ(ReadFile("out.thm"), kPrevious);
        EXPECT_EQ(found, FoundImageList{"Big=big.wav"});
    }
}

TEST(MergeFaults, ADiskFullPartWayThroughKeepsTheRecordsOfTheFilesMergedBeforeIt) {
    // The disk fills once the first file is merged: every later write fails, the ones that would
    // write out what is still buffered too.
    struct Case {
        const char* name;
        size_t second; // the size of the file whose copy meets the full disk
        size_t left;   // the size of the working files an earlier run left, written over
    };
    const Case cases[] = {
        {"a large file copied on its own", 200000, 0},
        {"a small file copied through the buffer", 10, 0},
        {"a large file, over longer working files", 200000, 500000},
        {"a small file, over longer working files", 10, 500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        if (c.left > 0) {
            WriteFile("Images.tmp", std::string(c.left, '\xa5'));
            WriteFile("Images.Idx", std::string(c.left, '\x5a'));
        }
        WriteFile("Theme.Dat", "A=a.bmp\r\nB=b.wav\r\nC=c.bmp\r\n");
        WriteFile("a.bmp", "aaaa");
        WriteFile("b.wav", std::string(c.second, 'b'));
        WriteFile("c.bmp", "cc");
        WriteFile("out.thm", kPrevious);
        FaultSeam::Reset();
        ActingProgress progress("2 Files remaining to Merge ", [] {
            for (Operation operation : {Operation::Write, Operation::CopyFileRange})
                FaultSeam::Arm(Fault{Effect::Error, ENOSPC, 1, true, true, operation});
        });
        FoundImageList found;
        std::optional<FileError> error = FailedRun(found, progress);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Text(), "Disk full");
        EXPECT_EQ(ReadFile("Images.tmp"), std::string(8, '\0') + Counted("aaaa"));
        EXPECT_EQ(ReadFile("Images.Idx"), Counted("A=a.bmp,") + Int32(8));
        EXPECT_EQ(found, (FoundImageList{"B=b.wav", "C=c.bmp"}));
        EXPECT_EQ(ReadFile("out.thm"), kPrevious);
    }
}

TEST(MergeFaults, AKernelCopyThatFailsNamesTheSideThatFailed) {
    // copy_file_range does not say which file failed: errors of the target (a full disk, an
    // immutable file, a FUSE file system such as fusefat refusing a write after a truncation)
    // are reported on "Images.tmp", the others on the media file.
    struct Case {
        int error;
        const char* path;
        const char* operation;
    };
    const Case cases[] = {
        {ENOSPC, "Images.tmp", "write"},
        {EPERM, "Images.tmp", "write"},
        {EIO, "big.wav", "read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ScratchDir dir;
        WriteFile("Theme.Dat", "Big=big.wav\r\n");
        WriteFile("big.wav", std::string(kMiB, 'b'));
        WriteFile("out.thm", kPrevious);
        FaultSeam::Reset();
        FaultSeam::Arm(Fault{Effect::Error, c.error, 1, true, true, Operation::CopyFileRange});
        RecordingProgress progress;
        FoundImageList found;
        std::optional<FileError> error = FailedRun(found, progress);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Path(), c.path);
        EXPECT_EQ(error->Operation(), c.operation);
        EXPECT_EQ(error->Number(), c.error);
        EXPECT_EQ(ReadFile("out.thm"), kPrevious);
    }
}

} // namespace
