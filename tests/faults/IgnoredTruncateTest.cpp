// SPDX-License-Identifier: MIT
// A file system that reports a working file emptied but leaves it as it was (fusefat): the second
// run in a folder must not write after old bytes nor report such a file as its output.

#include "CompileRun.h"
#include "FaultSeam.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using FaultSeam::Call;
using FaultSeam::Effect;
using FaultSeam::Fault;
using FaultSeam::Operation;
using testsupport::CompileFailure;
using testsupport::Counted;
using testsupport::HandMadeTheme;
using testsupport::Int32;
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

// Every open of an unnamed file refused, as a file system without them does.
Fault NoUnnamedFiles() {
    Fault fault{Effect::Error, EOPNOTSUPP, 1, true, true, Operation::Open};
    fault.withFlags = O_TMPFILE;
    return fault;
}

// A folder where the second run writes a smaller theme over the first run's "out.thm" in place,
// since the theme has another name, "link.thm".
void PrepareSmallerThemeInPlace() {
    FirstRunLeavesLargeFiles();
    ASSERT_FALSE(Compile("out.thm"));
    fs::create_hard_link("out.thm", "link.thm");
    SecondRunWritesLess();
}

// The number, among the truncations of the second run, of the one that cuts the theme written
// in place to its new size.
long TruncationOfThePreviousTheme(bool unnamed) {
    ScratchDir dir;
    PrepareSmallerThemeInPlace();
    FaultSeam::Reset();
    if (!unnamed)
        FaultSeam::Arm(NoUnnamedFiles());
    EXPECT_FALSE(Compile("out.thm"));
    int previous = -1;
    long count = 0;
    long found = 0;
    for (const Call& call : FaultSeam::Calls()) {
        if (call.operation == Operation::Open && call.path == "out.thm" && call.result >= 0)
            previous = static_cast<int>(call.result);
        else if (call.operation == Operation::Close && call.fd == previous)
            previous = -1;
        if (call.operation != Operation::Ftruncate)
            continue;
        ++count;
        if (call.fd == previous)
            found = count;
    }
    FaultSeam::Reset();
    return found;
}

TEST(IgnoredTruncate, AWorkingFileThatStaysFullIsMadeAnewAndTheLogIsRefusedUnwritten) {
    // The truncations of a run come in this order: the log's when the run starts, then the cuts
    // of the images and of the index, written over from their start, when the merge ends.
    struct Case {
        const char* name;
        long firstIgnored;
        bool succeeds;
    };
    for (const Case& c :
         {Case{"images and index", 2, true}, Case{"index", 3, true}, Case{"log too", 1, false}}) {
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
            EXPECT_EQ(ReadFile("Images.tmp"), std::string(8, '\0') + Counted("new"));
            EXPECT_EQ(ReadFile("Images.Idx"), Counted("A=a.bmp,") + Int32(8));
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

TEST(IgnoredTruncate, AnEmptyingTakenBackAtTheFirstWriteFailsTheRunUnlessTheFileIsWrittenOver) {
    // fusefat reports the file empty after the truncation and gives it its old size again at the
    // first write: the check at the truncation cannot see it. The images and the index are never
    // emptied but written over from their start and cut at the end, which this cannot spoil.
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

        if (name != "Compile.Log") {
            EXPECT_FALSE(error) << error->Text();
            EXPECT_EQ(ReadFile("out.thm"),
                      HandMadeTheme({{"A=a.bmp", "new"}}, {"A=a.bmp", "plain"}));
            EXPECT_EQ(ReadFile("Images.tmp"), std::string(8, '\0') + Counted("new"));
            EXPECT_EQ(ReadFile("Images.Idx"), Counted("A=a.bmp,") + Int32(8));
            continue;
        }
        if (!error) {
            ADD_FAILURE() << "the run did not fail";
            continue;
        }
        EXPECT_EQ(error->Kind(), FileErrorKind::WorkingFileTaken);
        EXPECT_EQ(error->Subject().file, name);
        EXPECT_EQ(ReadFile("out.thm"), previous);
    }
}

// The theme written over a longer one in place is cut to its size last: a file system that
// reports that cut and does not make it leaves the old theme's tail after the new one, which is
// no theme. The run fails and names the complete new theme, which it keeps.
TEST(IgnoredTruncate, AThemeWrittenInPlaceThatStaysLongFailsAndKeepsTheNewOne) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
        const long at = TruncationOfThePreviousTheme(unnamed);
        ASSERT_GT(at, 0) << "the theme was not written in place";
        ScratchDir dir;
        PrepareSmallerThemeInPlace();
        const std::string expected = HandMadeTheme({{"A=a.bmp", "new"}}, {"A=a.bmp", "plain"});
        if (!unnamed)
            FaultSeam::Arm(NoUnnamedFiles());
        FaultSeam::Arm(Fault{.effect = Effect::Ignored,
                             .at = at,
                             .onlyOperation = true,
                             .operation = Operation::Ftruncate});
        std::optional<FileError> error = Compile("out.thm");
        FaultSeam::Reset();
        if (!error) {
            ADD_FAILURE() << "the run did not fail";
            continue;
        }
        EXPECT_EQ(error->Kind(), FileErrorKind::OldBytesKept);
        const std::string left = error->Subject().leftAs;
        EXPECT_EQ(error->Text(), "The file system kept old bytes of \"out.thm\" after the new ones "
                                 "while the theme file was written over in place; the complete "
                                 "new theme file was left as \"" +
                                     left + "\"");
        ASSERT_FALSE(left.empty());
        EXPECT_EQ(ReadFile(left), expected);
        EXPECT_EQ(ReadFile("out.thm").substr(0, expected.size()), expected);
    }
}

} // namespace
