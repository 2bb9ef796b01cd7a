// SPDX-License-Identifier: MIT
// A file system that reports a working file emptied but leaves it as it was (fusefat): the second
// run in a folder must not write after old bytes nor report such a file as its output.

#include "CompileRun.h"
#include "FaultSeam.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

namespace {

using FaultSeam::Effect;
using FaultSeam::Fault;
using FaultSeam::Operation;
using testsupport::CompileFailure;
using testsupport::HandMadeTheme;
using testsupport::QuietProgress;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// A first run whose working files are all larger than those of the second run, which follows.
void FirstRunLeavesLargeFiles() {
    // Long media and a long line not found.
    WriteFile("Theme.Dat", "A=a.bmp\r\nB=b.wav\r\nC=gone-with-a-long-name.bmp\r\nplain\r\n");
    WriteFile("a.bmp", std::string(5000, 'a'));
    WriteFile("b.wav", std::string(7000, 'b'));
}

void SecondRunWritesLess() {
    WriteFile("Theme.Dat", "A=a.bmp\r\nplain\r\n");
    WriteFile("a.bmp", "new");
}

std::optional<FileError> Compile(const std::string& output) {
    QuietProgress progress;
    FoundImageList found;
    return CompileFailure(output, found, progress);
}

TEST(IgnoredTruncate, AWorkingFileThatStaysFullIsMadeAnewAndTheLogIsRefusedUnwritten) {
    // The truncations of a run come in this order: the log's, the index's, the images'.
    struct Case {
        const char* name;
        long firstIgnored;
        bool succeeds;
    };
    for (const Case& c :
         {Case{"index and images", 2, true}, Case{"images", 3, true}, Case{"log too", 1, false}}) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        FirstRunLeavesLargeFiles();
        ASSERT_FALSE(Compile("out.thm"));
        const std::string previous = ReadFile("out.thm");
        const std::string firstLog = ReadFile("Compile.Log");

        SecondRunWritesLess();
        FaultSeam::Arm(Fault{.effect = Effect::Ignored,
                             .at = c.firstIgnored,
                             .fromThenOn = true,
                             .onlyOperation = true,
                             .operation = Operation::Ftruncate});
        std::optional<FileError> error = Compile("out.thm");
        FaultSeam::Reset();

        if (c.succeeds) {
            EXPECT_FALSE(error) << error->Text();
            EXPECT_EQ(ReadFile("out.thm"),
                      HandMadeTheme({{"A=a.bmp", "new"}}, {"A=a.bmp", "plain"}));
            EXPECT_EQ(ReadFile("Images.tmp").size(), 8u + 4u + 3u);
            EXPECT_EQ(ReadFile("Compile.Log"),
                      "\r\n+ Testing : A=a.bmp\r\n--+ Image or Sound File\r\n"
                      "----+ Image Found\r\n\r\n+ Testing : plain\r\n");
        } else {
            if (!error) {
                ADD_FAILURE() << "the run did not fail";
                continue;
            }
            EXPECT_EQ(error->Kind(), FileErrorKind::WorkingFileTaken);
            EXPECT_EQ(error->Text(),
                      "\"Compile.Log\" in the working folder keeps old content that the file "
                      "system did not empty; the compile run writes only files of its own there, "
                      "so move it away and start again");
            EXPECT_EQ(ReadFile("out.thm"), previous);
            // Nothing written over the old log, so no new lines stand before a stale tail.
            EXPECT_EQ(ReadFile("Compile.Log"), firstLog);
        }
    }
}

TEST(IgnoredTruncate, AnEmptyingTakenBackAtTheFirstWriteFailsTheRunAndKeepsThePreviousTheme) {
    // fusefat reports the file empty after the truncation and gives it its old size again at the
    // first write: the check at the truncation cannot see it.
    for (const std::string name : {"Compile.Log", "Images.Idx", "Images.tmp"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        FirstRunLeavesLargeFiles();
        ASSERT_FALSE(Compile("out.thm"));
        const std::string previous = ReadFile("out.thm");
        const off_t oldSize = static_cast<off_t>(ReadFile(name).size());

        SecondRunWritesLess();
        int target = -1;
        FaultSeam::AfterEachCall([&](const FaultSeam::Call& call) {
            if (call.operation == Operation::Open && call.path == name && call.result >= 0)
                target = static_cast<int>(call.result);
            if (call.operation == Operation::Write && call.fd == target) {
                ASSERT_EQ(::ftruncate(target, oldSize), 0);
                target = -1;
            }
        });
        std::optional<FileError> error = Compile("out.thm");
        FaultSeam::Reset();

        if (!error) {
            ADD_FAILURE() << "the run did not fail";
            continue;
        }
        EXPECT_EQ(error->Kind(), FileErrorKind::WorkingFileTaken);
        EXPECT_EQ(error->Subject().file, name);
        EXPECT_EQ(ReadFile("out.thm"), previous);
    }
}

} // namespace
