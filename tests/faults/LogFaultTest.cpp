// SPDX-License-Identifier: MIT
// The log when its writes fail part-way through the scan: the run ends at the line whose record
// could not be written, names it, and has reported to the window no line the log lacks but that
// one.

#include "CompileRun.h"
#include "FaultSeam.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace {

using FaultSeam::Effect;
using FaultSeam::Fault;
using FaultSeam::Operation;
using testsupport::CompileFailure;
using testsupport::ReadFile;
using testsupport::RecordingProgress;
using testsupport::ScratchDir;
using testsupport::WriteFile;

TEST(LogFaults, AFailedLogWriteEndsTheRunAtTheLineWhoseRecordItCarried) {
    // Found, missing and plain lines by turns, two plain ones after each pair, with the record
    // each gives in the log and what it reports.
    struct Line {
        std::string text;
        std::string record;
        std::string reported; // "" for a plain line
    };
    std::vector<Line> lines(1); // from line 1
    std::string definition;
    for (int number = 1; number <= 40; ++number) {
        const std::string n = std::to_string(number);
        Line line;
        switch (number % 4) {
        case 1:
            line.text = "Found" + n + "=f" + n + ".bmp";
            line.record = "\r\n+ Testing : " + line.text +
                          "\r\n--+ Image or Sound File\r\n----+ Image Found\r\n";
            line.reported = line.text;
            break;
        case 2:
            line.text = "Gone" + n + "=g" + n + ".wav";
            line.record =
                "\r\n+ Testing : " + line.text +
                "\r\n--+ Image or Sound File\r\n+++++ Image Not Found in Path: " + line.text +
                "\r\n";
            line.reported = line.text;
            break;
        default:
            line.text = "plain text of line " + n;
            line.record = "\r\n+ Testing : " + line.text + "\r\n";
        }
        definition += line.text + "\r\n";
        lines.push_back(line);
    }
    struct Case {
        const char* name;
        std::vector<Fault> faults; // on the writes of the scan, which are the log's
    };
    auto onWrites = [](Fault fault) {
        fault.onlyOperation = true;
        fault.operation = Operation::Write;
        return fault;
    };
    const Case cases[] = {
        {"the first write", {onWrites({Effect::Error, ENOSPC, 1, true})}},
        {"the seventh write", {onWrites({Effect::Error, ENOSPC, 7, true})}},
        {"the seventh write, which takes half",
         {onWrites({Effect::ShortWrite, 0, 7}), onWrites({Effect::Error, ENOSPC, 7, true})}},
        {"a write that takes nothing", {onWrites({Effect::ZeroWrite, 0, 12})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteFile("Theme.Dat", definition);
        for (size_t number = 1; number < lines.size(); number += 4)
            WriteFile("f" + std::to_string(number) + ".bmp", "bytes");
        FaultSeam::Reset();
        for (const Fault& fault : c.faults)
            FaultSeam::Arm(fault);
        RecordingProgress progress;
        FoundImageList found;
        std::optional<FileError> error = CompileFailure("out.thm", found, progress);
        FaultSeam::Reset();
        if (!error) {
            ADD_FAILURE() << "the run did not fail";
            continue;
        }
        EXPECT_EQ(error->Text(), "Disk full");
        const size_t line = error->Subject().lineNumber;
        ASSERT_GT(line, 0u);
        ASSERT_LT(line, lines.size());
        EXPECT_EQ(error->Operation(), "write the record of line " + std::to_string(line) + " to");
        // Every record before the line whole, and the line's own only in part.
        std::string whole;
        for (size_t number = 1; number < line; ++number)
            whole += lines[number].record;
        const std::string log = ReadFile("Compile.Log");
        EXPECT_GE(log.size(), whole.size()) << "line " << line;
        EXPECT_LT(log.size(), whole.size() + lines[line].record.size()) << "line " << line;
        EXPECT_EQ(log, (whole + lines[line].record).substr(0, log.size()));
        // Reported are the lines before it, and at most that line besides.
        std::vector<std::string> before;
        for (size_t number = 1; number < line; ++number)
            if (!lines[number].reported.empty())
                before.push_back(lines[number].reported);
        std::vector<std::string> reported = progress.converted;
        reported.insert(reported.end(), progress.notFound.begin(), progress.notFound.end());
        std::sort(reported.begin(), reported.end());
        std::vector<std::string> withIt = before;
        if (!lines[line].reported.empty())
            withIt.push_back(lines[line].reported);
        std::sort(before.begin(), before.end());
        std::sort(withIt.begin(), withIt.end());
        EXPECT_TRUE(reported == before || reported == withIt)
            << reported.size() << " lines reported, " << before.size() << " before line " << line;
    }
}

} // namespace
