// SPDX-License-Identifier: MIT
// A definition line as long as the format takes, longer than Linux writes in one call: the log
// and the theme take it in several writes, and the run holds one copy of it. Labelled slow: it
// needs about 6 GB in /tmp and a few minutes.

#include "ChildProcess.h"
#include "CompileRun.h"
#include "FileError.h"
#include "Progress.h"
#include "TestSupport.h"
#include "ThemeFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunInChild;
using testsupport::ScratchDir;

// The most bytes one write() moves on Linux, and a line that is longer by a little.
constexpr size_t kMostPerWrite = 0x7ffff000;
constexpr size_t kLength = kMostPerWrite + 48;
constexpr size_t kChunk = 1 << 20;

// The bytes of the line from `offset`: letters of a period that no power of two divides, so
// that a piece lost, doubled or moved between writes shows.
void LineBytes(std::uint64_t offset, char* into, size_t count) {
    for (size_t i = 0; i < count; ++i)
        into[i] = static_cast<char>('a' + (offset + i) % 23);
}

void WriteAllOf(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        ASSERT_GT(n, 0) << std::strerror(errno);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Whether `path` holds the line's `kLength` bytes at `offset`.
::testing::AssertionResult HoldsTheLine(const char* path, off_t offset) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ::testing::AssertionFailure() << path << ": " << std::strerror(errno);
    std::string got(kChunk, '\0'), want(kChunk, '\0');
    for (std::uint64_t done = 0; done < kLength;) {
        size_t count = std::min<std::uint64_t>(kChunk, kLength - done);
        ssize_t n = ::pread(fd, got.data(), count, offset + static_cast<off_t>(done));
        if (n <= 0) {
            ::close(fd);
            return ::testing::AssertionFailure() << path << ": ends at line byte " << done;
        }
        LineBytes(done, want.data(), static_cast<size_t>(n));
        if (std::memcmp(got.data(), want.data(), static_cast<size_t>(n)) != 0) {
            ::close(fd);
            return ::testing::AssertionFailure()
                   << path << ": differs in the line's bytes from " << done;
        }
        done += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    return ::testing::AssertionSuccess();
}

TEST(BigLine, ALineLongerThanOneWriteCompiles) {
    ScratchDir dir;
    {
        int fd = ::open("Theme.Dat", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        std::string chunk(kChunk, '\0');
        for (std::uint64_t done = 0; done < kLength;) {
            size_t count = std::min<std::uint64_t>(kChunk, kLength - done);
            LineBytes(done, chunk.data(), count);
            WriteAllOf(fd, chunk.data(), count);
            done += count;
        }
        WriteAllOf(fd, "\r\n", 2);
        ASSERT_EQ(::close(fd), 0);
    }
    // In a child of its own, so that its peak memory is the run's alone.
    testsupport::ChildOutcome child = RunInChild(
        [] {
            testsupport::QuietProgress progress;
            FoundImageList found;
            std::string error;
            try {
                RunCompile("out.thm", found, progress);
            } catch (const FileError& e) {
                error = e.Text() + " (" + e.Operation() + " " + e.Path() + ")";
            }
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            return std::to_string(usage.ru_maxrss) + " " + error;
        },
        1200);
    ASSERT_TRUE(child.Finished()) << child.Why();
    const size_t space = child.report.find(' ');
    EXPECT_EQ(child.report.substr(space + 1), "");
    std::printf("[ figures  ] a line of %zu bytes: peak resident memory of the run %lld MiB\n",
                kLength, std::atoll(child.report.c_str()) / 1024);

    // The theme: the header, no packed file, and the line as one counted string.
    const std::uint64_t themeSize = kHeaderSize + kInt32Size + kLength;
    ASSERT_EQ(fs::file_size("out.thm"), themeSize);
    unsigned char head[kHeaderSize + kInt32Size];
    {
        int fd = ::open("out.thm", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pread(fd, head, sizeof head, 0), static_cast<ssize_t>(sizeof head));
        ::close(fd);
    }
    EXPECT_EQ(DecodeInt32(head), kHeaderSize);
    EXPECT_EQ(DecodeInt32(head + kInt32Size), kHeaderSize);
    EXPECT_EQ(static_cast<std::uint32_t>(DecodeInt32(head + kHeaderSize)), kLength);
    EXPECT_TRUE(HoldsTheLine("out.thm", kHeaderSize + kInt32Size));

    // The log: the empty line, then the line after its prefix, each with CR LF.
    const std::string prefix = "\r\n+ Testing : ";
    ASSERT_EQ(fs::file_size("Compile.Log"), prefix.size() + kLength + 2);
    EXPECT_TRUE(HoldsTheLine("Compile.Log", static_cast<off_t>(prefix.size())));
    {
        int fd = ::open("Compile.Log", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string start(prefix.size(), '\0'), end(2, '\0');
        EXPECT_EQ(::pread(fd, start.data(), start.size(), 0), static_cast<ssize_t>(start.size()));
        EXPECT_EQ(::pread(fd, end.data(), 2, static_cast<off_t>(prefix.size() + kLength)), 2);
        ::close(fd);
        EXPECT_EQ(start, prefix);
        EXPECT_EQ(end, "\r\n");
    }
    EXPECT_EQ(ReadFile("Images.tmp").size(), static_cast<size_t>(kHeaderSize));
    EXPECT_EQ(ReadFile("Images.Idx"), "");
}

} // namespace
