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
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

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
