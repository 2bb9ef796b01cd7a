// SPDX-License-Identifier: MIT
// Writes that the system takes in part: the file layer goes on with the rest, and only a write
// that takes nothing, or a full disk, is "Disk full". Reads likewise: only a read that gives
// nothing is the end of the file.

#include "FaultSeam.h"
#include "File.h"
#include "FileError.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace {

using FaultSeam::Call;
using FaultSeam::Effect;
using FaultSeam::Fault;
using FaultSeam::Operation;
using testsupport::ReadFile;
using testsupport::ScratchDir;

struct WriteCase {
    const char* name;
    std::vector<Fault> faults; // each hits the first write that no earlier one hit
    std::vector<size_t> asked; // what each write asked for
    const char* error;         // nothing when the whole buffer was written
    size_t written;            // bytes that reached the file
};

Fault Short() {
    return Fault{Effect::ShortWrite};
}

// The same cases for WriteAll (write) and WriteAllAt (pwrite at an offset).
TEST(ShortWrite, TheWriterGoesOnAfterAShortWriteAndStopsOnlyWhenNothingIsTaken) {
    const std::string bytes = [] {
        std::string text;
        for (int i = 0; i < 1000; ++i)
            text += static_cast<char>('a' + i % 26);
        return text;
    }();
    const std::vector<WriteCase> cases = {
        {"whole at once", {}, {1000}, nullptr, 1000},
        {"cut short once", {Short()}, {1000, 500}, nullptr, 1000},
        {"cut short three times",
         {Short(), Short(), Short()},
         {1000, 500, 250, 125},
         nullptr,
         1000},
        {"nothing taken", {Fault{Effect::ZeroWrite}}, {1000}, "Disk full", 0},
        {"nothing taken after a short write",
         {Short(), Fault{Effect::ZeroWrite}},
         {1000, 500},
         "Disk full",
         500},
        {"no space", {Short(), Fault{Effect::Error, ENOSPC}}, {1000, 500}, "Disk full", 500},
        {"another error", {Fault{Effect::Error, EIO}}, {1000}, "I/O error 5", 0},
    };
    for (bool positioned : {false, true}) {
        for (const WriteCase& c : cases) {
            SCOPED_TRACE(std::string(positioned ? "WriteAllAt, " : "WriteAll, ") + c.name);
            ScratchDir dir;
            const std::string before = positioned ? "0123" : "";
            File file = File::Create("f");
            if (positioned)
                file.WriteAll(before.data(), before.size());
            FaultSeam::Reset();
            for (const Fault& fault : c.faults)
                FaultSeam::Arm(fault);
            std::optional<FileError> error;
            try {
                if (positioned)
                    file.WriteAllAt(bytes.data(), bytes.size(), before.size());
                else
                    file.WriteAll(bytes.data(), bytes.size());
            } catch (const FileError& e) {
                error = e;
            }
            std::vector<size_t> asked;
            for (const Call& call : FaultSeam::Calls())
                if (call.operation == (positioned ? Operation::Pwrite : Operation::Write))
                    asked.push_back(call.asked);
            FaultSeam::Reset();
            file.Close();
            EXPECT_EQ(asked, c.asked);
            EXPECT_EQ(error ? error->Text() : "", c.error ? c.error : "");
            EXPECT_EQ(ReadFile("f"), before + bytes.substr(0, c.written));
        }
    }
}

// The same for ReadExact and ReadExactAt (pread at an offset): a read that gives part of what
// was asked, as Linux does past 0x7ffff000 bytes, is no end of the file.
TEST(ShortRead, TheReaderGoesOnAfterAShortReadAndStopsOnlyAtTheEndOfTheFile) {
    ScratchDir dir;
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>('a' + i % 26);
    {
        File file = File::Create("f");
        file.WriteAll(bytes.data(), bytes.size());
        file.Close();
    }
    const struct {
        const char* name;
        int shortReads;
        size_t from, count;
        std::vector<size_t> asked;
        const char* error;
    } cases[] = {
        {"whole at once", 0, 0, 1000, {1000}, nullptr},
        {"cut short once", 1, 0, 1000, {1000, 500}, nullptr},
        {"cut short three times", 3, 0, 1000, {1000, 500, 250, 125}, nullptr},
        {"cut short, then the end", 1, 600, 600, {600, 300, 200}, "Read beyond end of file"},
        {"past the end", 0, 1000, 1, {1}, "Read beyond end of file"},
    };
    for (bool positioned : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(positioned ? "ReadExactAt, " : "ReadExact, ") + c.name);
            File file = File::OpenForReading("f");
            if (!positioned && c.from > 0) {
                std::string skipped(c.from, '\0');
                file.ReadExact(skipped.data(), skipped.size());
            }
            FaultSeam::Reset();
            for (int i = 0; i < c.shortReads; ++i)
                FaultSeam::Arm(Fault{Effect::ShortRead});
            std::string got(c.count, '\0');
            std::optional<FileError> error;
            try {
                if (positioned)
                    file.ReadExactAt(got.data(), got.size(), c.from);
                else
                    file.ReadExact(got.data(), got.size());
            } catch (const FileError& e) {
                error = e;
            }
            std::vector<size_t> asked;
            for (const Call& call : FaultSeam::Calls())
                if (call.operation == (positioned ? Operation::Pread : Operation::Read))
                    asked.push_back(call.asked);
            FaultSeam::Reset();
            EXPECT_EQ(asked, c.asked);
            EXPECT_EQ(error ? error->Text() : "", c.error ? c.error : "");
            if (!c.error) {
                EXPECT_EQ(got, bytes.substr(c.from, c.count));
            }
        }
    }
}

} // namespace
