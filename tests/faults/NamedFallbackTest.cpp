// SPDX-License-Identifier: MIT
// File systems without unnamed files (FUSE: bindfs, fusefat, exFAT): a signal during the
// assembly takes the named temporary theme file with the process, in themetool compile and in the
// window; and FAT through FUSE, without owners or modes, replaces a theme.

#include "ChildProcess.h"
#include "CompileRun.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::HandMadeTheme;
using testsupport::QuietProgress;
using testsupport::ReadFile;
using testsupport::RunInChild;
using testsupport::ScratchDir;
using testsupport::WriteFile;

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(SignalCleanup, ASignalDuringTheAssemblyLeavesNoTemporaryFile) {
    ScratchDir home(ScratchDir::kStay);
    const std::string kPrevious = "the previous theme";
    for (bool window : {false, true}) {
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(window ? "the window" : "themetool compile") + ", " +
                         strsignal(signal));
            ScratchDir dir;
            WriteFile("Theme.Dat", "A=a.bmp\r\nplain\r\n");
            WriteFile("a.bmp", std::string(300000, 'a'));
            WriteFile("out.thm", kPrevious);
            auto before = Entries(".");
            std::string output = dir / "out.thm";
            testsupport::ChildOutcome child = RunInChild([&] {
                // As a shell starts a program: every signal at its default action.
                std::signal(signal, SIG_DFL);
                std::string number = std::to_string(signal);
                if (window) {
                    // The dialog's history goes to a home of the test's own.
                    for (const char* variable :
                         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                          "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
                        ::setenv(variable, home.Path().c_str(), 1);
                    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
                    ::execl(SIGNALLED_WINDOW, SIGNALLED_WINDOW, number.c_str(), output.c_str(),
                            nullptr);
                } else {
                    ::execl(SIGNALLED_THEMETOOL, SIGNALLED_THEMETOOL, number.c_str(), "compile",
                            "--quiet", output.c_str(), nullptr);
                }
                return std::string("cannot run the program");
            });
            EXPECT_TRUE(child.KilledBy(signal)) << child.Why() << child.report;
            EXPECT_EQ(ReadFile("out.thm"), kPrevious);
            before.insert({"Compile.Log", "Images.tmp", "Images.Idx"});
            EXPECT_EQ(Entries("."), before);
        }
    }
}

// Starts the signalled themetool or window over "out.thm" of the working directory with `signals`
// as its first argument, its standard error into "err.txt"; how it ended.
testsupport::ChildOutcome RunSignalled(bool window, const std::string& signals,
                                       const std::string& output, const ScratchDir& home) {
    return RunInChild([&] {
        // As a shell starts a program: every signal at its default action.
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            std::signal(signal, SIG_DFL);
        int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || ::dup2(err, STDERR_FILENO) < 0)
            return std::string("cannot redirect standard error");
        if (window) {
            // The dialog's history goes to a home of the test's own.
            for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                         "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
                ::setenv(variable, home.Path().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(SIGNALLED_WINDOW, SIGNALLED_WINDOW, signals.c_str(), output.c_str(), nullptr);
        } else {
            ::execl(SIGNALLED_THEMETOOL, SIGNALLED_THEMETOOL, signals.c_str(), "compile", "--quiet",
                    output.c_str(), nullptr);
        }
        return std::string("cannot run the program");
    });
}

// A theme with another hard link is written over in place from a complete copy: a signal then
// waits until the theme is whole, and a second one ends the process at once, naming that copy.
TEST(SignalCleanup, ASignalDuringAnInPlaceWriteWaitsUntilTheThemeIsWhole) {
    ScratchDir home(ScratchDir::kStay);
    const std::string media(300000, 'a'); // a theme of several pieces written in place
    const std::string theme = HandMadeTheme({{"A=a.bmp", media}}, {"A=a.bmp", "plain"});
    const std::string kPrevious = "the previous theme";
    struct Case {
        bool window;
        std::vector<int> signalList;
    };
    std::vector<Case> cases;
    for (bool window : {false, true})
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            cases.push_back({window, {signal}});
    cases.push_back({false, {SIGINT, SIGINT}});
    cases.push_back({false, {SIGTERM, SIGHUP}});
    cases.push_back({true, {SIGINT, SIGTERM}});
    for (const Case& c : cases) {
        std::string signals = "in-place:";
        std::string shown = c.window ? "the window" : "themetool compile";
        for (size_t i = 0; i < c.signalList.size(); ++i) {
            signals += (i == 0 ? "" : ",") + std::to_string(c.signalList[i]);
            shown += std::string(", ") + strsignal(c.signalList[i]);
        }
        SCOPED_TRACE(shown);
        ScratchDir dir;
        WriteFile("Theme.Dat", "A=a.bmp\r\nplain\r\n");
        WriteFile("a.bmp", media);
        WriteFile("out.thm", kPrevious);
        fs::create_hard_link("out.thm", "link.thm");
        auto before = Entries(".");
        before.insert({"Compile.Log", "Images.tmp", "Images.Idx", "err.txt"});
        testsupport::ChildOutcome child = RunSignalled(c.window, signals, dir / "out.thm", home);
        EXPECT_TRUE(child.KilledBy(c.signalList.back())) << child.Why() << child.report;
        const std::string err = ReadFile("err.txt");
        if (c.signalList.size() == 1) {
            // Compared as truth values: the theme is too long to print.
            EXPECT_TRUE(ReadFile("out.thm") == theme) << "a torn theme";
            EXPECT_TRUE(ReadFile("link.thm") == theme) << "a torn theme";
            EXPECT_EQ(Entries("."), before);
            EXPECT_EQ(err.find("signal"), std::string::npos) << err;
            continue;
        }
        // Ended part-way: the theme is torn, and the words on the way out name the whole one.
        EXPECT_FALSE(ReadFile("out.thm") == theme);
        const std::string said = "A signal ended the compile run while the theme file was written "
                                 "over in place; the complete new theme file was left as \"";
        const size_t at = err.find(said);
        ASSERT_NE(at, std::string::npos) << err;
        const size_t begin = at + said.size();
        const std::string left = err.substr(begin, err.find('"', begin) - begin);
        EXPECT_EQ(left.rfind(dir.Path().string() + "/.out.thm.", 0), 0u) << left;
        EXPECT_TRUE(ReadFile(left) == theme) << left << " does not hold the new theme";
        before.insert(fs::path(left).filename().string());
        EXPECT_EQ(Entries("."), before);
    }
}

// Runs `command` through the shell; true when it succeeded.
bool Shell(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

TEST(FatThroughFuse, ACompileOverAnExistingThemeWorks) {
    if (geteuid() != 0 || !Shell("command -v fusefat && command -v mkfs.fat && test -c /dev/fuse"))
        GTEST_SKIP() << "needs root, /dev/fuse, fusefat and mkfs.fat (packages fusefat, "
                        "dosfstools) to mount a FAT volume";
    ScratchDir dir;
    ASSERT_TRUE(Shell("truncate -s 16M fat.img && mkfs.fat fat.img"));
    fs::create_directory("fat");
    if (!Shell("fusefat -o rw+ fat.img fat"))
        GTEST_SKIP() << "fusefat cannot mount here";
    struct Unmount {
        ~Unmount() { Shell("fusermount -u fat"); }
    } unmount;
    WriteFile("Theme.Dat", "A=a.bmp\r\nplain\r\n");
    WriteFile("a.bmp", "aaaa");
    const std::string theme = HandMadeTheme({{"A=a.bmp", "aaaa"}}, {"A=a.bmp", "plain"});
    // The first run makes the theme, the second replaces it.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        QuietProgress progress;
        FoundImageList found;
        try {
            RunCompile("fat/out.thm", found, progress);
        } catch (const FileError& e) {
            ADD_FAILURE() << e.Text() << " (" << e.Operation() << " " << e.Path() << ")";
        }
        EXPECT_EQ(ReadFile("fat/out.thm"), theme);
        EXPECT_EQ(Entries("fat"), std::set<std::string>{"out.thm"});
    }
}

} // namespace
