// SPDX-License-Identifier: MIT
// themetool over the core built with the fault seam: how many reads it takes, and that every
// failed system call of an extract is reported, never taken for success.

#include "FaultSeam.h"
#include "ReaderSupport.h"
#include "ThemeTool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

namespace {

using FaultSeam::Call;
using FaultSeam::Effect;
using FaultSeam::Fault;
using FaultSeam::Operation;

struct ToolResult {
    int status;
    std::string out;
    std::string err;
};

ToolResult Tool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = RunThemeTool(args, out, err);
    return {status, out.str(), err.str()};
}

long Count(Operation operation) {
    long n = 0;
    for (const Call& call : FaultSeam::Calls())
        n += call.operation == operation;
    return n;
}

// A theme of many small entries, as large as a few read-ahead windows: reading it must take a
// number of reads that follows its size, not its 20,000 entries.
TEST(ToolReads, FollowTheSizeOfTheFileNotItsEntries) {
    ScratchDir temp(ScratchDir::kStay);
    std::vector<std::pair<std::string, std::string>> packed;
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) {
        std::string line = "Key" + std::to_string(i) + "=m" + std::to_string(i) + ".bmp";
        packed.emplace_back(line, i % 3 == 0 ? "" : "x");
        lines.push_back(line);
    }
    const std::string bytes = HandMadeTheme(packed, lines);
    WriteBytes(temp / "many.thm", bytes);
    const long pieces = static_cast<long>(bytes.size() / (64 * 1024)) + 1;
    struct Case {
        std::vector<std::string> args;
        long walks; // verify checks the layout, then walks again for its own checks
    };
    for (const Case& c : {Case{{"list", (temp / "many.thm").string()}, 1},
                          Case{{"verify", (temp / "many.thm").string()}, 2}}) {
        FaultSeam::Reset();
        ToolResult r = Tool(c.args);
        EXPECT_EQ(r.status, kExitGood) << r.err;
        // Each of the walk's two read-ahead windows moves on by at least half a window a read.
        const long reads = Count(Operation::Pread) + Count(Operation::Read);
        EXPECT_LE(reads, c.walks * (4 * pieces + 4)) << c.args[0] << ": " << reads << " reads";
        EXPECT_GE(reads, pieces) << c.args[0];
    }
    FaultSeam::Reset();
}

// Every system call of an extract made to fail in turn: the tool says so and exits with a
// failure, or its result is whole; it never writes outside the folder or touches the theme.
TEST(ToolFaults, EveryFailedCallOfAnExtractIsReported) {
    ScratchDir temp(ScratchDir::kStay);
    WriteFixture(temp / "src",
                 {"",
                  "A=a.bmp\r\nB=sub/b.wav\r\nT=text\r\nC=c.gif\r\n",
                  {{"a.bmp", "aaa"}, {"sub/b.wav", std::string(100000, 'b')}, {"c.gif", ""}}});
    CompileIn(temp / "src", temp / "t.thm");
    const std::string theme = ReadFile(temp / "t.thm");
    const std::string definition = ReadFile(temp / "src" / "Theme.Dat");

    FaultSeam::Reset();
    ASSERT_EQ(Tool({"extract", (temp / "t.thm").string(), (temp / "clean").string()}).status,
              kExitGood);
    const long calls = static_cast<long>(FaultSeam::Calls().size());
    std::vector<Operation> seen;
    for (const Call& call : FaultSeam::Calls())
        seen.push_back(call.operation);
    ASSERT_GT(calls, 10);

    for (long at = 1; at <= calls; ++at) {
        SCOPED_TRACE("call " + std::to_string(at) + ", " +
                     FaultSeam::OperationName(seen[static_cast<size_t>(at - 1)]));
        const fs::path out = temp / ("out" + std::to_string(at));
        FaultSeam::Reset();
        FaultSeam::Arm(Fault{Effect::Error, EIO, at});
        ToolResult r = Tool({"extract", (temp / "t.thm").string(), out.string()});
        FaultSeam::Reset();
        EXPECT_EQ(ReadFile(temp / "t.thm"), theme);
        bool whole = fs::exists(out / "Theme.Dat") && ReadFile(out / "Theme.Dat") == definition &&
                     fs::exists(out / "sub" / "b.wav") &&
                     ReadFile(out / "sub" / "b.wav") == std::string(100000, 'b') &&
                     fs::exists(out / "a.bmp") && ReadFile(out / "a.bmp") == "aaa" &&
                     fs::exists(out / "c.gif");
        if (r.status == kExitGood) {
            // Only a call whose failure changes nothing may pass: closing what was only read.
            EXPECT_TRUE(whole) << r.out << r.err;
            EXPECT_EQ(seen[static_cast<size_t>(at - 1)], Operation::Close) << r.out << r.err;
        } else {
            EXPECT_EQ(r.status, kExitFailure) << r.out << r.err;
            EXPECT_NE(r.err.find("themetool: "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("I/O error 5"), std::string::npos) << r.err;
            if (!r.out.empty()) {
                EXPECT_NE(r.out.find("extract incomplete"), std::string::npos) << r.out;
            }
        }
        for (const auto& entry : fs::directory_iterator(temp.Path())) {
            std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "src" || name == "t.thm" || name == "clean" ||
                        name.rfind("out", 0) == 0)
                << name << " was made beside the folder";
        }
    }
}

} // namespace
