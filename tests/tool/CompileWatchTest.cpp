// SPDX-License-Identifier: MIT
// themetool compile --watch in a child process: compiled again after each save, and only once the
// folder is quiet; ended by SIGINT or SIGTERM with status 0 and nothing left behind.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

std::string S(const fs::path& path) {
    return path.string();
}

std::string ReadIfThere(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) ? ReadFile(S(path)) : std::string();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// themetool compile --watch ARGS, run in `folder` with its output in files there.
class Watcher {
public:
    Watcher(const fs::path& folder, const std::vector<std::string>& args)
        : out_(folder / "watch.out"), err_(folder / "watch.err") {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) != 0)
                ::_exit(126);
            int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(126);
            std::vector<char*> argv{const_cast<char*>(THEMETOOL_PATH), const_cast<char*>("compile"),
                                    const_cast<char*>("--watch")};
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(THEMETOOL_PATH, argv.data());
            ::_exit(127);
        }
    }
    ~Watcher() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Stop(0);
        }
    }

    std::string Out() const { return ReadIfThere(out_); }
    std::string Err() const { return ReadIfThere(err_); }
    // The runs finished so far: each ends in a line saying whether the theme was written.
    size_t Runs() const { return Count(Out(), "] written: ") + Count(Err(), "] not written: "); }
    // Waits until `runs` runs have finished; false after 10 s.
    bool WaitForRuns(size_t runs) const {
        for (auto end = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms))
            if (Runs() >= runs)
                return true;
        return false;
    }
    // Sends `signal` (none for 0) and gives the exit status, or -1 when a signal ended it.
    int Stop(int signal) {
        if (signal)
            ::kill(pid_, signal);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t Pid() const { return pid_; }

private:
    fs::path out_;
    fs::path err_;
    pid_t pid_ = -1;
};

// Writes `bytes` to a new file beside `path` and renames it over `path`, as many editors save.
void SaveByRename(const fs::path& path, const std::string& bytes) {
    WriteFile(S(path) + ".swp", bytes);
    fs::rename(S(path) + ".swp", path);
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(CompileWatch, CompilesAgainAfterEachSaveAndAMissingFileAppearing) {
    ScratchDir temp(ScratchDir::kStay);
    const fs::path src = temp / "src";
    fs::create_directories(src / "sub");
    WriteFile(S(src / "Theme.Dat"), "A=a.bmp\r\nB=sub/b.wav\r\nLater=new/later.gif\r\n");
    WriteFile(S(src / "a.bmp"), "first a");
    WriteFile(S(src / "sub" / "b.wav"), "first b");
    Watcher watcher(temp.Path(), {"-C", "src", "out.thm"});
    ASSERT_TRUE(watcher.WaitForRuns(1)) << watcher.Out() << watcher.Err();
    EXPECT_NE(ReadFile(S(temp / "out.thm")).find("first a"), std::string::npos);

    struct Step {
        const char* what;
        std::function<void()> change;
        std::string packed; // what the theme holds after it
    };
    const std::vector<Step> steps = {
        {"saved by rename", [&] { SaveByRename(src / "a.bmp", "second a"); }, "second a"},
        {"saved in place in a subfolder", [&] { WriteFile(S(src / "sub" / "b.wav"), "second b"); },
         "second b"},
        {"a missing file appears in a folder that did not exist",
         [&] {
             fs::create_directories(src / "new");
             WriteFile(S(src / "new" / "later.gif"), "later");
         },
         "later"},
        {"a line added to Theme.Dat",
         [&] {
             WriteFile(S(src / "Theme.Dat"),
                       "A=a.bmp\r\nB=sub/b.wav\r\nLater=new/later.gif\r\nC=c.jpg\r\n");
         },
         "C=c.jpg"},
        {"the file that line names appears", [&] { WriteFile(S(src / "c.jpg"), "cee"); }, "cee"},
    };
    size_t runs = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        ASSERT_TRUE(watcher.WaitForRuns(++runs)) << watcher.Out() << watcher.Err();
        EXPECT_NE(ReadFile(S(temp / "out.thm")).find(step.packed), std::string::npos);
    }
    // Files beside the watched ones, and the run's own files, bring no run.
    WriteFile(S(src / "notes.txt"), "not named");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(watcher.Runs(), runs) << watcher.Out();
    EXPECT_NE(watcher.Out().find("packed: Later=new/later.gif"), std::string::npos);

    EXPECT_EQ(watcher.Stop(SIGINT), 0) << watcher.Err();
    EXPECT_EQ(Names(temp.Path()),
              (std::set<std::string>{"src", "out.thm", "watch.out", "watch.err"}));
}

// An editor that writes a file in several writes: no run until the writes have stopped.
TEST(CompileWatch, NothingIsCompiledWhileTheFolderIsStillBeingWritten) {
    ScratchDir temp(ScratchDir::kStay);
    WriteFile(S(temp / "Theme.Dat"), "A=a.bmp\r\n");
    WriteFile(S(temp / "a.bmp"), "old");
    Watcher watcher(temp.Path(), {"out.thm"});
    ASSERT_TRUE(watcher.WaitForRuns(1)) << watcher.Err();
    {
        FILE* file = std::fopen(S(temp / "a.bmp").c_str(), "wb");
        ASSERT_TRUE(file);
        for (int piece = 0; piece < 10; ++piece) {
            std::fputs(("piece" + std::to_string(piece) + ";").c_str(), file);
            std::fflush(file);
            std::this_thread::sleep_for(10ms);
        }
        std::fclose(file);
    }
    EXPECT_EQ(watcher.Runs(), 1u) << "compiled while a.bmp was being written\n" << watcher.Out();
    ASSERT_TRUE(watcher.WaitForRuns(2)) << watcher.Err();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(watcher.Runs(), 2u) << watcher.Out();
    EXPECT_NE(ReadFile(S(temp / "out.thm"))
                  .find("piece0;piece1;piece2;piece3;piece4;piece5;piece6;"
                        "piece7;piece8;piece9;"),
              std::string::npos);
    EXPECT_EQ(watcher.Stop(SIGTERM), 0) << watcher.Err();
}

// The options of a compile hold at every run: --strict reports a missing file and the watch goes
// on, --depfile is written each time, --work-dir keeps the run's files out of the folder.
TEST(CompileWatch, StrictDepfileAndWorkDirHoldAtEveryRun) {
    ScratchDir temp(ScratchDir::kStay);
    const fs::path src = temp / "src";
    fs::create_directories(src);
    WriteFile(S(src / "Theme.Dat"), "A=a.bmp\r\nM=m.wav\r\n");
    WriteFile(S(src / "a.bmp"), "a");
    Watcher watcher(temp.Path(), {"--strict", "--depfile", "out.d", "--work-dir", "work", "-C",
                                  "src", "out.thm"});
    ASSERT_TRUE(watcher.WaitForRuns(1)) << watcher.Err();
    EXPECT_NE(watcher.Out().find("written: out.thm in "), std::string::npos) << watcher.Out();
    EXPECT_NE(watcher.Out().find(", with media files missing"), std::string::npos);
    EXPECT_NE(watcher.Err().find("1 media file not found (--strict)"), std::string::npos)
        << watcher.Err();
    EXPECT_EQ(ReadFile(S(temp / "out.d")).find("src/m.wav"), std::string::npos);

    WriteFile(S(src / "m.wav"), "m");
    ASSERT_TRUE(watcher.WaitForRuns(2)) << watcher.Err();
    EXPECT_NE(ReadFile(S(temp / "out.d")).find("src/m.wav"), std::string::npos);
    EXPECT_TRUE(fs::exists(temp / "work" / "Compile.Log"));
    EXPECT_EQ(Names(src), (std::set<std::string>{"Theme.Dat", "a.bmp", "m.wav"}));

    // A failed run (Theme.Dat gone) leaves the theme of the run before, and the watch goes on.
    const std::string before = ReadFile(S(temp / "out.thm"));
    fs::remove(src / "Theme.Dat");
    ASSERT_TRUE(watcher.WaitForRuns(3)) << watcher.Err();
    EXPECT_NE(watcher.Err().find("not written: out.thm"), std::string::npos) << watcher.Err();
    EXPECT_EQ(ReadFile(S(temp / "out.thm")), before);
    WriteFile(S(src / "Theme.Dat"), "A=a.bmp\r\n");
    ASSERT_TRUE(watcher.WaitForRuns(4)) << watcher.Err();
    EXPECT_NE(ReadFile(S(temp / "out.thm")), before);
    EXPECT_EQ(watcher.Stop(SIGINT), 0);
}

// A stop signal in the middle of a long run: the run ends first, the theme is whole, and no
// temporary file is left.
TEST(CompileWatch, AStopDuringARunLeavesAWholeThemeAndNothingElse) {
    ScratchDir temp(ScratchDir::kStay);
    WriteFile(S(temp / "Theme.Dat"), "Big=big.bmp\r\n");
    const std::string big(64 * 1024 * 1024, 'b');
    WriteFile(S(temp / "big.bmp"), big);
    Watcher watcher(temp.Path(), {"--work-dir", "work", "out.thm"});
    ASSERT_TRUE(watcher.WaitForRuns(1)) << watcher.Err();
    WriteFile(S(temp / "big.bmp"), big + "!");
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(watcher.Stop(SIGINT), 0) << watcher.Err();
    EXPECT_EQ(Names(temp.Path()), (std::set<std::string>{"Theme.Dat", "big.bmp", "work", "out.thm",
                                                         "watch.out", "watch.err"}));
    // The header, one block, one index entry and one line: with the old bytes or the new.
    const auto size = fs::file_size(temp / "out.thm") - big.size();
    EXPECT_TRUE(size == 8 + 4 + (4 + 12 + 4) + (4 + 11) ||
                size == 8 + 4 + 1 + (4 + 12 + 4) + (4 + 11))
        << size;
}

// One watch per folder that holds a named file, however many it holds, as the kernel lists them.
TEST(CompileWatch, ManyFilesInAFolderTakeOneWatch) {
    ScratchDir temp(ScratchDir::kStay);
    std::string definition;
    for (int n = 0; n < 10000; ++n) {
        const std::string name = "f" + std::to_string(n) + ".bmp";
        definition += "K" + std::to_string(n) + "=" + name + "\r\n";
        if (n % 2 == 0)
            WriteFile(S(temp / name), "x");
    }
    definition += "Deep=sub/deep.wav\r\nDeeper=gone/deeper/x.gif\r\n";
    fs::create_directories(temp / "sub");
    WriteFile(S(temp / "Theme.Dat"), definition);
    Watcher watcher(temp.Path(), {"--work-dir", "work", "out.thm"});
    ASSERT_TRUE(watcher.WaitForRuns(1)) << watcher.Err();
    size_t watches = 0;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(watcher.Pid()) + "/fdinfo"))
        watches += Count(ReadFile(S(entry.path())), "inotify wd:");
    // The folder (Theme.Dat, the 10,000 names, "gone" that leads to a missing folder) and sub.
    EXPECT_EQ(watches, 2u);
    WriteFile(S(temp / "f9999.bmp"), "last");
    ASSERT_TRUE(watcher.WaitForRuns(2)) << watcher.Err();
    EXPECT_EQ(watcher.Stop(SIGINT), 0);
}

} // namespace
