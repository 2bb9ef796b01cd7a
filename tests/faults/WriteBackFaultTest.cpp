// SPDX-License-Identifier: MIT
// The write-back a run starts while it writes: of "Images.tmp" during the merge, and of a theme
// that replaces another (and is synced before the rename) during the assembly.

#include "CompileRun.h"
#include "FaultSeam.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;
using FaultSeam::Call;
using FaultSeam::Effect;
using FaultSeam::Fault;
using FaultSeam::Operation;
using testsupport::HandMadeTheme;
using testsupport::QuietProgress;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

constexpr size_t kMiB = 1024 * 1024;
const std::string kPrevious = "the previous theme";

// Two media files of 9 MiB, each more than a step of write-back, and a theme folder.
struct Fixture {
    ScratchDir dir;
    std::string first = std::string(9 * kMiB, 'a');
    std::string second = std::string(9 * kMiB, 'b');

    explicit Fixture(bool replacing) {
        WriteFile("Theme.Dat", "A=a.bmp\r\nB=b.wav\r\nplain\r\n");
        WriteFile("a.bmp", first);
        WriteFile("b.wav", second);
        fs::create_directory("themes");
        if (replacing)
            WriteFile("themes/out.thm", kPrevious);
    }
    std::string Theme() const {
        return HandMadeTheme({{"A=a.bmp", first}, {"B=b.wav", second}},
                             {"A=a.bmp", "B=b.wav", "plain"});
    }
};

struct RunRecord {
    std::optional<FileError> error;
    std::vector<Call> calls;

    // The calls of `operation`, as (what their descriptor was opened as, bytes asked).
    std::vector<std::pair<std::string, size_t>> Each(Operation operation) const {
        std::vector<std::pair<std::string, size_t>> made;
        std::map<int, std::string> open;
        for (const Call& call : calls) {
            if (call.operation == Operation::Open && call.result >= 0)
                open[static_cast<int>(call.result)] = call.path;
            if (call.operation == operation)
                made.emplace_back(open[call.fd], call.asked);
        }
        return made;
    }
    std::vector<std::pair<std::string, size_t>> WriteBacks() const {
        return Each(Operation::SyncFileRange);
    }
    // What the descriptors of the calls of `operation` were opened as.
    std::vector<std::string> Opened(Operation operation) const {
        std::vector<std::string> names;
        for (const auto& [name, asked] : Each(operation))
            names.push_back(name);
        return names;
    }
};

RunRecord Compile(const std::optional<Fault>& fault = std::nullopt) {
    FaultSeam::Reset();
    if (fault)
        FaultSeam::Arm(*fault);
    RunRecord run;
    FoundImageList found;
    QuietProgress quiet;
    try {
        RunCompile("themes/out.thm", found, quiet);
    } catch (const FileError& e) {
        run.error = e;
    }
    run.calls = FaultSeam::Calls();
    FaultSeam::Reset();
    return run;
}

Fault FailWriteBack(int error, long at) {
    return Fault{Effect::Error, error, at, false, true, Operation::SyncFileRange};
}

TEST(WriteBack, StartedForImagesTmpAndForAThemeThatIsSyncedBeforeItReplacesAnother) {
    // Whole mebibytes, from where the last one ended: 9 MiB after the first file, 9 more after
    // the second; the theme's 18 MiB once the image data is copied, only when it replaces one.
    using Started = std::vector<std::pair<std::string, size_t>>;
    for (bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing a theme" : "a new theme");
        Fixture fx(replacing);
        RunRecord run = Compile();
        ASSERT_FALSE(run.error) << run.error->Text();
        EXPECT_TRUE(ReadFile("themes/out.thm") == fx.Theme());
        Started expected = {{"Images.tmp", 9 * kMiB}, {"Images.tmp", 9 * kMiB}};
        if (replacing)
            expected.emplace_back("themes/", 18 * kMiB);
        EXPECT_EQ(run.WriteBacks(), expected);
        // New working files are not truncated: ext4 and btrfs would write a file truncated to
        // nothing back at its close, and the run would wait for the disk there. The next run
        // empties the log and writes the other two over, cutting nothing when they come out as
        // long as before.
        EXPECT_EQ(run.Opened(Operation::Ftruncate), std::vector<std::string>{});
        run = Compile();
        ASSERT_FALSE(run.error) << run.error->Text();
        EXPECT_TRUE(ReadFile("themes/out.thm") == fx.Theme());
        EXPECT_EQ(run.Opened(Operation::Ftruncate), std::vector<std::string>{"Compile.Log"});
    }
}

TEST(WriteBack, AFailureIsTheRunsUnlessTheFileCannotBeWrittenBackSo) {
    struct Case {
        const char* name;
        int error;
        const char* text; // nullptr: the run goes on without write-back of that file
    };
    const Case cases[] = {
        {"EIO", EIO, "I/O error 5"}, {"ENOSPC", ENOSPC, "Disk full"},
        {"EINVAL", EINVAL, nullptr}, {"ESPIPE", ESPIPE, nullptr},
        {"ENOSYS", ENOSYS, nullptr}, {"EOPNOTSUPP", EOPNOTSUPP, nullptr},
    };
    for (const Case& c : cases) {
        // The merge's first and second, and the assembly's.
        for (long at = 1; at <= 3; ++at) {
            SCOPED_TRACE(std::string(c.name) + " at write-back " + std::to_string(at));
            Fixture fx(true);
            RunRecord run = Compile(FailWriteBack(c.error, at));
            std::vector<std::pair<std::string, size_t>> started = run.WriteBacks();
            if (c.text) {
                ASSERT_TRUE(run.error);
                EXPECT_EQ(run.error->Text(), c.text);
                EXPECT_EQ(ReadFile("themes/out.thm"), kPrevious);
                EXPECT_EQ(std::distance(fs::directory_iterator("themes"), {}), 1)
                    << "a temporary file was left behind";
                EXPECT_EQ(started.size(), static_cast<size_t>(at));
                continue;
            }
            ASSERT_FALSE(run.error) << run.error->Text();
            EXPECT_TRUE(ReadFile("themes/out.thm") == fx.Theme());
            // Not asked again for the file that refused; still for the other.
            size_t expected = at == 1 ? 2 : 3;
            EXPECT_EQ(started.size(), expected);
        }
    }
}

} // namespace
