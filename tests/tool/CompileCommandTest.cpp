// SPDX-License-Identifier: MIT
// themetool compile as scripts and builds run it: the real program in a child process.

#include "ChildProcess.h"
#include "FileError.h"
#include "TestSupport.h"
#include "ThemeVersion.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/fs.h>
#include <map>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <set>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

struct Result {
    int status = -1; // the exit status, or -1 when a signal ended it
    int signal = 0;
    std::string out;
    std::string err;
};

struct Launch {
    std::vector<std::string> args;
    std::string folder = ".";
    std::optional<rlim_t> fileSizeLimit;
    // The terminal type the child sees; nothing unsets TERM.
    std::optional<std::string> term = "xterm";
};

[[noreturn]] void Exec(const Launch& launch) {
    if (!testsupport::EnterByParts(launch.folder))
        ::_exit(126);
    // The mend must not ride on a disposition inherited from whoever started the tests.
    std::signal(SIGXFSZ, SIG_DFL);
    if (launch.term ? ::setenv("TERM", launch.term->c_str(), 1) != 0 : ::unsetenv("TERM") != 0)
        ::_exit(124);
    if (launch.fileSizeLimit) {
        rlimit limit{*launch.fileSizeLimit, *launch.fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(125);
    }
    std::vector<char*> argv{const_cast<char*>(THEMETOOL_PATH)};
    for (const std::string& arg : launch.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(THEMETOOL_PATH, argv.data());
    ::_exit(127);
}

void Finish(pid_t child, Result& result) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
}

// Runs themetool with stdout and stderr on pipes of their own.
Result Tool(const Launch& launch) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        Exec(launch);
    }
    ::close(out[1]);
    ::close(err[1]);
    Result result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, 30000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    Finish(child, result);
    return result;
}

Result Tool(std::vector<std::string> args, std::string folder = ".") {
    return Tool(Launch{std::move(args), std::move(folder), std::nullopt});
}

// Runs themetool on a pseudo-terminal, both streams on it, as from an interactive shell.
Result ToolOnTerminal(const Launch& launch) {
    int master = -1;
    pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0)
        Exec(launch);
    Result result;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            result.out.append(buffer, static_cast<size_t>(n));
        else if (!(n < 0 && errno == EINTR))
            break; // EIO once the child has closed its side
    }
    ::close(master);
    Finish(child, result);
    return result;
}

// The example of the overview: one line found, one missing, one that names no media file.
void WriteRoadExample(const std::string& folder) {
    fs::create_directories(folder);
    WriteFile(folder + "/Theme.Dat", "Key1=back.bmp\r\nKey2=gone.wav\r\nKey3=plain text\r\n");
    WriteFile(folder + "/back.bmp", std::string("BM\x00\x01\x02\x03\xFE\xFF\r\n", 10));
}

TEST(CompileCommand, ListsExitCodesAndOutputFromWhereItStarted) {
    ScratchDir dir;
    WriteRoadExample(dir / "theme");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string errHas;
    };
    const std::string lists = "packed: Key1=back.bmp\nmissing: Key2=gone.wav\n";
    // After the error's text, the details the error box shows, on one line.
    auto details = [&](const char* operation, const char* output, int number) {
        return std::string("themetool: ") + operation + " \"" + (dir / output).string() +
               "\": " + std::strerror(number) + " (error " + std::to_string(number) + ")\n";
    };
    const std::vector<Case> cases = {
        {{"compile", "-C", "theme", "out.thm"}, 0, lists, ""},
        {{"compile", "-Ctheme", "--quiet", "out.thm"}, 0, "", ""},
        {{"compile", "--strict", "-C", "theme", "out.thm"},
         1,
         lists,
         "themetool: 1 media file not found (--strict); the theme file was written\n"},
        {{"compile", "--strict", "--quiet", "-C", "theme", "out.thm"},
         1,
         "missing: Key2=gone.wav\n",
         "not found (--strict)"},
        {{"compile", "-C", "theme", "--", "out.thm"}, 0, lists, ""},
        {{"compile", "-C", "absent", "out.thm"},
         2,
         "",
         "themetool: absent: the theme folder does not exist\n"},
        {{"compile", "-C", "theme/back.bmp", "out.thm"}, 2, "", "back.bmp: not a folder"},
        {{"compile", "-C", "theme", "no/such/folder/out.thm"},
         2,
         lists,
         "themetool: compile failed: Invalid filename.\n" +
             details("create", "no/such/folder/out.thm", ENOENT)},
        {{"compile", "-C", "theme", "theme"},
         2,
         lists,
         "compile failed: File access denied.\n" + details("create", "theme", EISDIR)},
        {{"compile"}, 2, "", "compile takes one theme file to write"},
        {{"compile", "a.thm", "b.thm"}, 2, "", "compile takes one theme file to write"},
        {{"compile", "--fast", "a.thm"}, 2, "", "unknown option \"--fast\""},
        {{"compile", "a.thm", "-C"}, 2, "", "-C needs a folder"},
        {{"compile", "--depfile", "", "a.thm"}, 2, "", "--depfile needs a file name"},
    };
    for (const Case& c : cases) {
        fs::remove(dir / "out.thm");
        Result r = Tool(c.args, dir.Path().string());
        std::string shown = c.args.size() > 1 ? c.args[1] + " " + c.args.back() : "compile";
        EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << shown << "\n" << r.err;
        // A relative output is taken from where the command started, never from the folder.
        EXPECT_FALSE(fs::exists(dir / "theme/out.thm")) << shown;
        EXPECT_EQ(fs::exists(dir / "out.thm"), c.status != 2) << shown;
        // Not on a terminal: no status line, no terminal control.
        EXPECT_EQ(r.err.find_first_of("\r\x1b"), std::string::npos) << shown;
        EXPECT_EQ(r.err.find("Finding Image Files"), std::string::npos) << shown;
    }
    // A missing theme folder stops the run before it writes anything.
    EXPECT_FALSE(fs::exists(dir / "Compile.Log"));
}

TEST(CompileCommand, NamesArePrintedEscapedWithTheirCaseHint) {
    ScratchDir dir;
    WriteFile(dir / "Theme.Dat", "A=Back.BMP\r\nB=esc\x1b[2J.wav\r\nC=tab\there.gif\r\n");
    WriteFile(dir / "back.bmp", "x");
    WriteFile(dir / "tab\there.gif", "y");
    Result r = Tool({"compile", "out.thm"}, dir.Path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_NE(r.out.find("missing: B=esc\\x1b[2J.wav\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("packed: C=tab\\there.gif\n"), std::string::npos) << r.out;
    // The window's tooltip text, on the line after the missing one.
    const std::string missing = "missing: A=Back.BMP\n  ";
    size_t at = r.out.find(missing);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"back.bmp\"", at + missing.size()), std::string::npos) << r.out;
}

TEST(CompileCommand, ProgressLineOnlyOnATerminal) {
    ScratchDir dir;
    WriteRoadExample(dir / "theme");
    Result r = ToolOnTerminal({{"compile", "-C", "theme", "out.thm"}, dir.Path().string(), {}});
    ASSERT_EQ(r.status, 0) << r.out;
    // Each status text rewrites the one line: carriage return, then erase to its end.
    for (const char* status : {"Finding Image Files", "Creating Temporary Files",
                               "Processing Image Data", "Processing Theme.Dat", "DONE"})
        EXPECT_NE(r.out.find(std::string("\r\x1b[K") + status), std::string::npos) << status;
    // The lists still come through whole, each on a line of its own, and the line is cleared
    // at the end.
    EXPECT_NE(r.out.find("\r\x1b[Kpacked: Key1=back.bmp\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\r\x1b[Kmissing: Key2=gone.wav\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 4), "\r\x1b[K") << r.out;
    // --quiet shows no status either, nor does a terminal that cannot rewrite a line.
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> term;
        std::string out;
    };
    const std::string lists = "packed: Key1=back.bmp\r\nmissing: Key2=gone.wav\r\n";
    const Case plain[] = {
        {{"compile", "--quiet", "-C", "theme", "out.thm"}, "xterm", ""},
        {{"compile", "-q", "-C", "theme", "out.thm"}, "xterm", ""},
        {{"compile", "-C", "theme", "out.thm"}, "dumb", lists},
        {{"compile", "-C", "theme", "out.thm"}, "", lists},
        {{"compile", "-C", "theme", "out.thm"}, std::nullopt, lists},
    };
    for (const Case& c : plain) {
        SCOPED_TRACE(c.args[1] + " TERM=" + c.term.value_or("(unset)"));
        Result quiet = ToolOnTerminal({c.args, dir.Path().string(), {}, c.term});
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.out, c.out);
    }
}

TEST(CompileCommand, DepfileForAwkwardNamesReadBackByMake) {
    ScratchDir dir;
    const std::string theme = dir / "my theme $1";
    fs::create_directories(theme + "/sub dir");
    WriteFile(theme + "/Theme.Dat",
              "Back=back ground.bmp\r\nCost=$5 #1.wav\r\nSub=sub dir/a$b.gif\r\n"
              "Gone=gone.jpg\r\nText=no media\r\n");
    for (const char* name : {"back ground.bmp", "$5 #1.wav", "sub dir/a$b.gif"})
        WriteFile(theme + "/" + name, name);
    WriteFile(dir / "Makefile", "out$$.thm:\n\ttouch 'out$$.thm'\ninclude out.d\n");
    Result r = Tool({"compile", "--depfile", "out.d", "-C", "my theme $1", "out$.thm"},
                    dir.Path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.d"), "out$$.thm: \\\n"
                                       "  my\\ theme\\ $$1/Theme.Dat \\\n"
                                       "  my\\ theme\\ $$1/back\\ ground.bmp \\\n"
                                       "  my\\ theme\\ $$1/$$5\\ \\#1.wav \\\n"
                                       "  my\\ theme\\ $$1/sub\\ dir/a$$b.gif\n"
                                       "\nmy\\ theme\\ $$1/Theme.Dat:\n"
                                       "\nmy\\ theme\\ $$1/back\\ ground.bmp:\n"
                                       "\nmy\\ theme\\ $$1/$$5\\ \\#1.wav:\n"
                                       "\nmy\\ theme\\ $$1/sub\\ dir/a$$b.gif:\n");
    const std::string make = "cd '" + dir.Path().string() + "' && make -n 2>&1";
    auto makeSays = [&] {
        std::string said;
        FILE* pipe = ::popen(make.c_str(), "r");
        char buffer[512];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe))
            said += buffer;
        if (pipe)
            ::pclose(pipe);
        return said;
    };
    // Times in the past, so that Make sees no clock skew.
    const std::vector<std::string> read = {"Theme.Dat", "back ground.bmp", "$5 #1.wav",
                                           "sub dir/a$b.gif"};
    const auto built = fs::file_time_type::clock::now() - std::chrono::hours(10);
    fs::last_write_time(dir / "out$.thm", built);
    for (const std::string& name : read)
        fs::last_write_time(theme + "/" + name, built - std::chrono::hours(1));
    EXPECT_EQ(makeSays(), "make: 'out$.thm' is up to date.\n");
    // Each input that was read, made newer, makes the theme out of date; the missing one is not
    // listed.
    for (const std::string& name : read) {
        fs::last_write_time(theme + "/" + name, built + std::chrono::hours(1));
        EXPECT_EQ(makeSays(), "touch 'out$.thm'\n") << name;
        fs::last_write_time(theme + "/" + name, built - std::chrono::hours(1));
    }
    EXPECT_EQ(makeSays(), "make: 'out$.thm' is up to date.\n");

    // A failed run writes no dependency file; a name the file cannot hold leaves it unwritten.
    fs::remove(dir / "out.d");
    EXPECT_EQ(Tool({"compile", "--depfile", "out.d", "-C", "my theme $1", "none/x.thm"},
                   dir.Path().string())
                  .status,
              2);
    EXPECT_FALSE(fs::exists(dir / "out.d"));
    WriteFile(theme + "/it's.bmp", "q");
    WriteFile(theme + "/Theme.Dat", "Q=it's.bmp\r\n");
    Result quoted = Tool({"compile", "--depfile", "out.d", "-C", "my theme $1", "out$.thm"},
                         dir.Path().string());
    EXPECT_EQ(quoted.status, 2);
    EXPECT_NE(quoted.err.find("out.d: not written: \"my theme $1/it's.bmp\""), std::string::npos)
        << quoted.err;
    EXPECT_FALSE(fs::exists(dir / "out.d"));
}

// The manual's rule for Make: a packed file deleted makes the next make compile again, and the
// run reports the file missing, instead of Make stopping for want of a rule to make it.
TEST(CompileCommand, MakeRuleOfTheManualBuildsAgainWhenAPackedFileIsDeleted) {
    ScratchDir dir;
    WriteRoadExample(dir / "theme");
    WriteFile(dir / "Makefile", std::string("Example.thm:\n\t") + THEMETOOL_PATH +
                                    " compile --depfile Example.d -C theme $@\n"
                                    "-include Example.d\n");
    auto make = [&] {
        Result r;
        std::string said;
        FILE* pipe = ::popen(("cd '" + dir.Path().string() + "' && make 2>&1").c_str(), "r");
        char buffer[512];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe))
            said += buffer;
        int status = pipe ? ::pclose(pipe) : -1;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = said;
        return r;
    };
    Result first = make();
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("packed: Key1=back.bmp\n"), std::string::npos) << first.out;
    EXPECT_EQ(make().out, "make: 'Example.thm' is up to date.\n");
    fs::remove(dir / "theme/back.bmp");
    Result deleted = make();
    EXPECT_EQ(deleted.status, 0) << deleted.out;
    EXPECT_NE(deleted.out.find("missing: Key1=back.bmp\n"), std::string::npos) << deleted.out;
    EXPECT_EQ(make().out, "make: 'Example.thm' is up to date.\n");
}

// Every entry under `root`, `root` itself included: kind, size, time of last change (unless
// `withTimes` is false) and, for a file, its bytes; for a link, where it points.
std::map<std::string, std::string> Listing(const fs::path& root, bool withTimes = true) {
    std::map<std::string, std::string> listing;
    auto add = [&](const fs::path& path) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            listing[path.string()] = "cannot be looked at";
            return;
        }
        std::string entry = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " ";
        if (withTimes)
            entry +=
                std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " ";
        if (S_ISREG(st.st_mode))
            entry += ReadFile(path);
        else if (S_ISLNK(st.st_mode))
            entry += fs::read_symlink(path).string();
        listing[fs::relative(path, root).string()] = entry;
    };
    add(root);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        add(entry.path());
    return listing;
}

// The road example, in `folder`, run with its log and intermediate files in a work folder: the
// theme folder is only read, and the theme, the lists and the log are those of a run in place.
TEST(CompileCommand, WorkDirLeavesTheThemeFolderAsItWas) {
    ScratchDir dir;
    WriteRoadExample(dir / "theme");
    fs::create_directory(dir / "work");
    const auto before = Listing(dir / "theme");
    Result r =
        Tool({"compile", "-C", "theme", "--work-dir", "work", "--depfile", "out.d", "out.thm"},
             dir.Path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "packed: Key1=back.bmp\nmissing: Key2=gone.wav\n");
    EXPECT_EQ(Listing(dir / "theme"), before);
    // The same run in place, in a copy of the folder.
    fs::copy(dir / "theme", dir / "copy");
    Result inPlace = Tool({"compile", "-C", "copy", "in-place.thm"}, dir.Path().string());
    ASSERT_EQ(inPlace.status, 0) << inPlace.err;
    EXPECT_EQ(inPlace.out, r.out);
    EXPECT_EQ(ReadFile(dir / "out.thm"), ReadFile(dir / "in-place.thm"));
    EXPECT_EQ(ReadFile(dir / "out.thm").size(), 97u);
    for (const char* name : {"Compile.Log", "Images.tmp", "Images.Idx"})
        EXPECT_EQ(ReadFile(dir / "work" / name), ReadFile(dir / "copy" / name)) << name;
    // Media paths are still the theme folder's, and so are the depfile's names.
    EXPECT_EQ(ReadFile(dir / "out.d"), "out.thm: \\\n  theme/Theme.Dat \\\n  theme/back.bmp\n"
                                       "\ntheme/Theme.Dat:\n\ntheme/back.bmp:\n");
    // --work-dir=DIR, and a work folder named from inside the theme folder's parent by an
    // absolute path, give the same.
    Result spelled =
        Tool({"compile", "-Ctheme", "--work-dir=" + (dir / "work").string(), "out.thm"},
             dir.Path().string());
    EXPECT_EQ(spelled.status, 0) << spelled.err;
    EXPECT_EQ(Listing(dir / "theme"), before);
    EXPECT_EQ(ReadFile(dir / "out.thm"), ReadFile(dir / "in-place.thm"));
}

// The work folder is held to every check of a run in place: what it holds under the run's file
// names, the theme named as one of them, a media file that is one of them, one run at a time.
TEST(CompileCommand, WorkDirIsCheckedAsTheWorkingFolderIs) {
    ScratchDir dir;
    WriteRoadExample(dir / "theme");
    fs::create_directory(dir / "work");
    WriteFile(dir / "victim", "keep me");
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::vector<std::string> args;
        std::string errHas;
    };
    const std::vector<std::string> run = {"compile", "-C", "theme", "--work-dir", "work"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = run;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::vector<Case> cases = {
        {"a planted link", [&] { fs::create_symlink(dir / "victim", dir / "work/Compile.Log"); },
         with({"out.thm"}),
         "\"Compile.Log\" in the work folder \"" + (dir / "work").string() +
             "\" is a symbolic link"},
        {"a hard link", [&] { fs::create_hard_link(dir / "victim", dir / "work/Images.tmp"); },
         with({"out.thm"}),
         "\"Images.tmp\" in the work folder \"" + (dir / "work").string() + "\" has other names"},
        {"the definition file under a run's name",
         [&] { fs::create_hard_link(dir / "theme/Theme.Dat", dir / "work/Images.Idx"); },
         with({"out.thm"}), "is the definition file"},
        {"a folder under a run's name", [&] { fs::create_directory(dir / "work/Images.Idx"); },
         with({"out.thm"}),
         "\"Images.Idx\" in the work folder \"" + (dir / "work").string() + "\" is a folder"},
        {"the theme saved as the work folder's log", [] {}, with({"work/Compile.Log"}),
         "cannot be saved as \"Compile.Log\" of the work folder"},
        {"a media file that is the work folder's log",
         [&] {
             WriteFile(dir / "work/Compile.Log", "old log");
             WriteFile(dir / "theme/Theme.Dat", "Log=../work/Compile.Log.bmp\r\n");
             fs::create_symlink("Compile.Log", dir / "work/Compile.Log.bmp");
         },
         with({"out.thm"}),
         "\"Compile.Log\" in the work folder \"" + (dir / "work").string() +
             "\" cannot be written: it is the media file"},
        {"no folder to make the work folder in",
         [] {},
         {"compile", "--work-dir", "none/work", "out.thm"},
         "themetool: none/work: the folder to make the work folder in does not exist\n"},
        {"a file for a work folder",
         [] {},
         {"compile", "--work-dir", "victim", "out.thm"},
         "themetool: victim: not a folder\n"},
        {"no folder named",
         [] {},
         {"compile", "out.thm", "--work-dir"},
         "--work-dir needs a folder"},
        {"an empty name",
         [] {},
         {"compile", "--work-dir=", "out.thm"},
         "--work-dir needs a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "work");
        fs::create_directory(dir / "work");
        WriteRoadExample(dir / "theme");
        c.prepare();
        const auto theme = Listing(dir / "theme");
        Result r = Tool(c.args, dir.Path().string());
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.thm"));
        EXPECT_EQ(ReadFile(dir / "victim"), "keep me");
        EXPECT_EQ(Listing(dir / "theme"), theme);
    }

    // A run that holds the work folder keeps a second one out of it, but not out of another.
    fs::remove_all(dir / "work");
    fs::create_directory(dir / "work");
    WriteRoadExample(dir / "theme");
    // A run holds the lock on its Compile.Log.
    int held = ::open((dir / "work" / "Compile.Log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    Result busy = Tool(with({"out.thm"}), dir.Path().string());
    EXPECT_EQ(busy.status, 2);
    EXPECT_NE(busy.err.find("Another compile run is using the work folder \"" +
                            (dir / "work").string() + "\""),
              std::string::npos)
        << busy.err;
    fs::create_directory(dir / "other");
    Result other =
        Tool({"compile", "-C", "theme", "--work-dir", "other", "out.thm"}, dir.Path().string());
    EXPECT_EQ(other.status, 0) << other.err;
    ::close(held);
}

// A missing work folder is made as mkdir makes it: its last name alone, with the umask, never
// through a symbolic link; a dry run makes none but answers as the compile would.
TEST(CompileCommand, WorkDirIsMadeWhenMissing) {
    ScratchDir dir;
    WriteRoadExample(dir / "theme");
    fs::create_directory(dir / "elsewhere");
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::vector<std::string> options; // before OUTPUT, after -C theme
        mode_t umask;
        int status;
        std::string errHas;
        std::string made; // the folder made, "" for none
    };
    const std::string linkError = "a symbolic link that leads to no folder";
    const std::vector<Case> cases = {
        {"missing", [] {}, {"--work-dir", "work"}, 022, 0, "", "work"},
        {"another umask", [] {}, {"--work-dir=work"}, 077, 0, "", "work"},
        {"a slash after its name", [] {}, {"--work-dir", "work/"}, 027, 0, "", "work"},
        {"a dry run", [] {}, {"--dry-run", "--work-dir", "work"}, 022, 0, "", ""},
        {"its parent missing", [] {}, {"--work-dir", "a/b"}, 022, 2, "make the work folder in", ""},
        {"its parent missing, a dry run",
         [] {},
         {"--dry-run", "--work-dir", "a/b"},
         022,
         2,
         "make the work folder in",
         ""},
        {"a link to no folder",
         [&] { fs::create_symlink(dir / "elsewhere/work", dir / "work"); },
         {"--work-dir", "work"},
         022,
         2,
         linkError,
         ""},
        {"a link to no folder, a dry run",
         [&] { fs::create_symlink(dir / "elsewhere/work", dir / "work"); },
         {"--dry-run", "--work-dir", "work"},
         022,
         2,
         linkError,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"work", "a", "out.thm"})
            fs::remove_all(dir / name);
        c.prepare();
        std::vector<std::string> args = {"compile", "-C", "theme"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("out.thm");
        // The child inherits the umask.
        const mode_t previous = ::umask(c.umask);
        Result r = Tool(args, dir.Path().string());
        ::umask(previous);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "a"));
        EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
        EXPECT_EQ(fs::exists(dir / "out.thm"), c.status == 0 && c.made != "");
        if (c.made.empty()) {
            EXPECT_FALSE(fs::is_directory(fs::symlink_status(dir / "work")));
            continue;
        }
        struct stat st {};
        ASSERT_EQ(::lstat((dir / c.made).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0777 & ~c.umask);
        EXPECT_TRUE(fs::exists(dir / c.made / "Compile.Log"));
        EXPECT_FALSE(fs::exists(dir / "theme/Compile.Log"));
    }
}

// A theme folder on a read-only mount compiles with a work folder, and fails without one.
TEST(CompileCommand, WorkDirCompilesAReadOnlyThemeFolder) {
    ScratchDir dir;
    WriteRoadExample(dir / "theme");
    fs::create_directory(dir / "work");
    const auto before = Listing(dir / "theme");
    testsupport::ChildOutcome outcome = testsupport::RunInChild([&]() -> std::string {
        const std::string theme = (dir / "theme").string();
        // Root ignores permission bits: only a read-only mount refuses it.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(theme.c_str(), theme.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, theme.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                0)
            return std::string("skip: no read-only bind mount here (") + std::strerror(errno) + ")";
        std::string report;
        Result inPlace = Tool({"compile", "-C", "theme", "in-place.thm"}, dir.Path().string());
        if (inPlace.status != 2 || inPlace.err.find("Read-only file system") == std::string::npos)
            report += "in place: " + std::to_string(inPlace.status) + " " + inPlace.err + "\n";
        Result r =
            Tool({"compile", "-C", "theme", "--work-dir", "work", "out.thm"}, dir.Path().string());
        if (r.status != 0 || r.out != "packed: Key1=back.bmp\nmissing: Key2=gone.wav\n")
            report += "with a work folder: " + std::to_string(r.status) + " " + r.out + r.err;
        return report;
    });
    ASSERT_TRUE(outcome.Finished()) << outcome.Why();
    if (outcome.report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << outcome.report.substr(6);
    EXPECT_EQ(outcome.report, "");
    EXPECT_EQ(ReadFile(dir / "out.thm").size(), 97u);
    EXPECT_TRUE(fs::exists(dir / "work/Compile.Log"));
    EXPECT_EQ(Listing(dir / "theme"), before);
}

// Sets or clears the immutable flag of `path`, which no one may then add a name to, root
// included; why not where the file system has no such flag.
std::optional<std::string> SetImmutable(const fs::path& path, bool immutable) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!done)
        return std::string("no immutable folders here (") + std::strerror(error) + ")";
    return std::nullopt;
}

// A read-only theme folder and a theme in a folder that may not be written: the complete new
// theme is put together in the work folder and written into the previous one in place.
TEST(CompileCommand, WorkDirWritesAThemeInAFolderThatMayNotBeWrittenInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, for a read-only mount and an immutable folder, and to give "
                        "files to another user";
    constexpr uid_t kOtherUser = 65534;
    struct Case {
        const char* name;
        bool asRoot; // else as another user, whom permission bits refuse
    };
    for (const Case c : {Case{"as root: a read-only mount and an immutable folder", true},
                         Case{"as another user: folders of root's", false}}) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteRoadExample(dir / "theme");
        fs::create_directories(dir / "work");
        fs::create_directories(dir / "themes");
        WriteFile(dir / "themes/out.thm", "the previous theme");
        const auto before = Listing(dir / "theme");
        ::chmod(dir.Path().c_str(), 0755);
        if (!c.asRoot) {
            for (const char* mine : {"work", "themes/out.thm"})
                ASSERT_EQ(::chown((dir / mine).c_str(), kOtherUser, kOtherUser), 0) << mine;
        } else if (auto why = SetImmutable(dir / "themes", true)) {
            std::printf("[ skipped  ] %s: %s\n", c.name, why->c_str());
            continue;
        }
        testsupport::ChildOutcome outcome = testsupport::RunInChild([&]() -> std::string {
            const std::string theme = (dir / "theme").string();
            if (c.asRoot &&
                (::unshare(CLONE_NEWNS) != 0 ||
                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount(theme.c_str(), theme.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                 ::mount(nullptr, theme.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                         nullptr) != 0))
                return std::string("skip: no read-only bind mount here (") + std::strerror(errno) +
                       ")";
            if (!c.asRoot && (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0))
                return std::string("cannot drop to another user");
            Result r = Tool({"compile", "-C", "theme", "--work-dir", "work", "themes/out.thm"},
                            dir.Path().string());
            if (r.status != 0 || r.out != "packed: Key1=back.bmp\nmissing: Key2=gone.wav\n")
                return std::to_string(r.status) + " " + r.out + r.err;
            return std::string();
        });
        if (c.asRoot)
            SetImmutable(dir / "themes", false);
        ASSERT_TRUE(outcome.Finished()) << outcome.Why();
        if (outcome.report.rfind("skip: ", 0) == 0) {
            std::printf("[ skipped  ] %s: %s\n", c.name, outcome.report.c_str() + 6);
            continue;
        }
        EXPECT_EQ(outcome.report, "");
        EXPECT_EQ(ReadFile(dir / "themes/out.thm").size(), 97u);
        EXPECT_EQ(Listing(dir / "theme"), before);
        auto names = [](const fs::path& folder) {
            std::set<std::string> found;
            for (const auto& entry : fs::directory_iterator(folder))
                found.insert(entry.path().filename().string());
            return found;
        };
        EXPECT_EQ(names(dir / "themes"), std::set<std::string>{"out.thm"});
        EXPECT_EQ(names(dir / "work"),
                  (std::set<std::string>{"Compile.Log", "Images.Idx", "Images.tmp"}));
    }
}

// A dependency file named as a file the run reads or writes, or the theme itself, plainly or
// through a symbolic or hard link, existing or not yet made, in place and with a work folder, is
// refused, and the files stay as they were: untouched where the name alone tells, and for a
// media file, which only the scan finds, the same bytes (the run's own files rewritten alike).
TEST(CompileCommand, DepfileNeverReplacesAFileOfTheRun) {
    enum class Link { kPlain, kSymbolic, kHard };
    struct Target {
        std::string file; // from the folder the command starts in; "work/" becomes the run's
        std::string what;
        bool mayBeAbsent; // a file the run makes, so that only its name can tell
    };
    const std::vector<Target> targets = {
        {"theme/Theme.Dat", "the definition file \"theme/Theme.Dat\"", false},
        {"theme/back.bmp", "the media file \"theme/back.bmp\"", false},
        {"work/Compile.Log", "the compile run's own file \"work/Compile.Log\"", true},
        {"work/Images.tmp", "the compile run's own file \"work/Images.tmp\"", true},
        {"work/Images.Idx", "the compile run's own file \"work/Images.Idx\"", true},
        {"out.thm", "the theme file \"out.thm\"", true},
    };
    for (bool workDir : {false, true}) {
        std::vector<std::string> run = {"compile", "-C", "theme"};
        if (workDir)
            run.insert(run.end(), {"--work-dir", "work"});
        // An earlier run's own files, and a previous theme, copied for each case.
        ScratchDir made(ScratchDir::kStay);
        WriteRoadExample(made / "theme");
        fs::create_directory(made / "work");
        std::vector<std::string> earlier = run;
        earlier.push_back("out.thm");
        ASSERT_EQ(Tool(earlier, made.Path().string()).status, 0);
        WriteFile(made / "out.thm", "previous theme");
        for (const Target& target : targets) {
            for (Link link : {Link::kPlain, Link::kSymbolic, Link::kHard}) {
                for (bool absent : {false, true}) {
                    if (absent && (!target.mayBeAbsent || link == Link::kHard))
                        continue;
                    const std::string work = workDir ? "work/" : "theme/";
                    auto inWork = [&](std::string text) {
                        size_t at = text.find("work/");
                        return at == std::string::npos ? text : text.replace(at, 5, work);
                    };
                    const std::string file = inWork(target.file);
                    SCOPED_TRACE(file +
                                 (link == Link::kPlain      ? ""
                                  : link == Link::kSymbolic ? " by a symbolic link"
                                                            : " by a hard link") +
                                 (absent ? ", not yet made" : "") +
                                 (workDir ? ", with a work folder" : ""));
                    ScratchDir dir;
                    fs::copy(made.Path(), dir.Path(), fs::copy_options::recursive);
                    std::vector<std::string> args = run;
                    if (absent)
                        fs::remove(dir / file);
                    std::string depfile = file;
                    if (link == Link::kSymbolic)
                        fs::create_symlink(file, dir / (depfile = "dep.d"));
                    else if (link == Link::kHard)
                        fs::create_hard_link(dir / file, dir / (depfile = "dep.d"));
                    args.insert(args.end(), {"--depfile", depfile, "out.thm"});
                    const auto before = Listing(dir.Path());
                    const auto bytes = Listing(dir.Path(), false);
                    Result r = Tool(args, dir.Path().string());
                    EXPECT_EQ(r.status, 2) << r.err;
                    EXPECT_NE(r.err.find("themetool: " + depfile + ": not written: it is " +
                                         inWork(target.what)),
                              std::string::npos)
                        << r.err;
                    EXPECT_EQ(Listing(dir.Path(), false), bytes);
                    if (file != "theme/back.bmp") {
                        EXPECT_EQ(Listing(dir.Path()), before);
                    }
                    if (!(absent && file == "out.thm")) {
                        EXPECT_EQ(ReadFile(dir / "out.thm"), "previous theme");
                    }
                }
            }
        }
    }
}

// Where the file system tells letter case apart, a dependency file or a theme whose name differs
// from a file of the run only in case is a file of its own: written, and every file of the run
// kept. (On one that does not, FusefatTest.sh shows them refused.)
TEST(CompileCommand, NamesThatDifferOnlyInLetterCaseAreTheirOwnWhereCaseTellsThemApart) {
    struct Case {
        std::vector<std::string> args; // after "compile -C theme"
        bool previous;                 // a previous out.thm
        std::string written;           // the name the theme or the depfile is written under
    };
    const std::vector<Case> cases = {
        {{"--depfile", "theme/theme.dat", "out.thm"}, false, "theme/theme.dat"},
        {{"--depfile", "theme/BACK.BMP", "out.thm"}, false, "theme/BACK.BMP"},
        {{"--depfile", "OUT.THM", "out.thm"}, false, "OUT.THM"},
        {{"--depfile", "OUT.THM", "out.thm"}, true, "OUT.THM"},
        {{"theme/theme.dat"}, true, "theme/theme.dat"},
        {{"theme/BACK.BMP"}, true, "theme/BACK.BMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back() +
                     (c.previous ? ", a previous theme" : ""));
        ScratchDir dir;
        WriteRoadExample(dir / "theme");
        if (c.previous)
            WriteFile(dir / "out.thm", "previous theme");
        const std::string definition = ReadFile(dir / "theme/Theme.Dat");
        const std::string media = ReadFile(dir / "theme/back.bmp");
        std::vector<std::string> args = {"compile", "-C", "theme"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = Tool(args, dir.Path().string());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(dir / "theme/Theme.Dat"), definition);
        EXPECT_EQ(ReadFile(dir / "theme/back.bmp"), media);
        EXPECT_TRUE(fs::exists(dir / c.written));
        if (c.args.front() == "--depfile") {
            EXPECT_EQ(ReadFile(dir / c.written).rfind("out.thm:", 0), 0u);
            EXPECT_NE(ReadFile(dir / "out.thm"), "previous theme");
        }
    }
}

// A dependency file that cannot be written (its folder missing, a folder in its place, a name it
// cannot spell) ends the run before the theme replaces the previous one: every file keeps its
// bytes, the previous dependency file too. A name known before the run is refused before it.
TEST(CompileCommand, DepfileThatCannotBeWrittenKeepsThePreviousTheme) {
    struct Case {
        std::string name;
        std::function<void(const ScratchDir&)> prepare;
        std::string depfile;
        std::string output;
        std::string errHas;
        bool beforeTheRun;
    };
    const std::vector<Case> cases = {
        {"its folder missing", [](const ScratchDir&) {}, "none/out.d", "out.thm",
         "themetool: none/out.d: ", false},
        {"a folder in its place",
         [](const ScratchDir& dir) { fs::create_directory(dir / "folder.d"); }, "folder.d",
         "out.thm", "themetool: folder.d: ", false},
        {"a packed name it cannot spell",
         [](const ScratchDir& dir) {
             WriteFile(dir / "theme/it's.bmp", "q");
             WriteFile(dir / "theme/Theme.Dat", "Key1=back.bmp\r\nQ=it's.bmp\r\n");
         },
         "out.d", "out.thm", "themetool: out.d: not written: \"theme/it's.bmp\"", false},
        {"a theme name it cannot spell", [](const ScratchDir&) {}, "out.d", "it's.thm",
         "themetool: out.d: not written: \"it's.thm\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteRoadExample(dir / "theme");
        c.prepare(dir);
        // An earlier run's own files, a previous theme and a previous dependency file.
        ASSERT_EQ(Tool({"compile", "-C", "theme", c.output}, dir.Path().string()).status, 0);
        WriteFile(dir / c.output, "previous theme");
        WriteFile(dir / "out.d", "previous depfile");
        const auto before = Listing(dir.Path());
        const auto bytes = Listing(dir.Path(), false);
        Result r =
            Tool({"compile", "-C", "theme", "--depfile", c.depfile, c.output}, dir.Path().string());
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir / c.output), "previous theme");
        EXPECT_EQ(Listing(dir.Path(), false), bytes);
        if (c.beforeTheRun) {
            EXPECT_EQ(Listing(dir.Path()), before);
        }
    }
}

// --dry-run prints what compile prints and exits as it does, but nothing is created or changed
// anywhere: the folder above the theme folder is compared, mtimes and contents, before and after.
TEST(CompileCommand, DryRunWritesNothingAndAnswersAsCompileDoes) {
    struct Case {
        std::string name;
        std::function<void(const ScratchDir&)> prepare;
        std::vector<std::string> args; // without --dry-run
        int status;
    };
    auto road = [](const ScratchDir& dir) { WriteRoadExample(dir / "theme"); };
    const std::vector<Case> cases = {
        {"road example", road, {"compile", "-C", "theme", "out.thm"}, 0},
        {"with a depfile", road, {"compile", "--depfile", "out.d", "-C", "theme", "out.thm"}, 0},
        {"strict", road, {"compile", "--strict", "-C", "theme", "out.thm"}, 1},
        {"strict and quiet", road, {"compile", "--strict", "--quiet", "-C", "theme", "out.thm"}, 1},
        {"quiet", road, {"compile", "--quiet", "-C", "theme", "out.thm"}, 0},
        {"with a work folder",
         [](const ScratchDir& dir) {
             WriteRoadExample(dir / "theme");
             fs::create_directory(dir / "work");
         },
         {"compile", "--work-dir", "work", "-C", "theme", "out.thm"},
         0},
        {"all found, strict",
         [](const ScratchDir& dir) {
             WriteRoadExample(dir / "theme");
             WriteFile(dir / "theme/gone.wav", "now here");
         },
         {"compile", "--strict", "-C", "theme", "out.thm"},
         0},
        {"an earlier run's files and theme",
         [](const ScratchDir& dir) {
             WriteRoadExample(dir / "theme");
             for (const char* name : {"Compile.Log", "Images.tmp", "Images.Idx"})
                 WriteFile(dir / "theme" / name, "earlier");
             WriteFile(dir / "out.thm", "previous theme");
         },
         {"compile", "-C", "theme", "out.thm"},
         0},
        {"line feeds alone",
         [](const ScratchDir& dir) {
             fs::create_directory(dir / "theme");
             WriteFile(dir / "theme/Theme.Dat", "A=a.bmp\nB=b.bmp\r\n");
         },
         {"compile", "-C", "theme", "out.thm"},
         0},
        {"no Theme.Dat",
         [](const ScratchDir& dir) { fs::create_directory(dir / "theme"); },
         {"compile", "-C", "theme", "out.thm"},
         2},
        {"no theme folder", [](const ScratchDir&) {}, {"compile", "-C", "theme", "out.thm"}, 2},
        {"a planted link",
         [](const ScratchDir& dir) {
             WriteRoadExample(dir / "theme");
             WriteFile(dir / "victim", "keep me");
             fs::create_symlink(dir / "victim", dir / "theme/Images.tmp");
         },
         {"compile", "-C", "theme", "out.thm"},
         2},
        {"the theme saved as Theme.Dat", road, {"compile", "-C", "theme", "theme/Theme.Dat"}, 2},
        {"the theme is a media file",
         [](const ScratchDir& dir) {
             WriteRoadExample(dir / "theme");
             WriteFile(dir / "theme/Theme.Dat", "Self=../out.thm.bmp\r\n");
             WriteFile(dir / "out.thm", "previous theme");
             fs::create_symlink("out.thm", dir / "out.thm.bmp");
         },
         {"compile", "-C", "theme", "out.thm"},
         2},
        {"a usage error", road, {"compile", "-C", "theme"}, 2},
        {"a depfile over Theme.Dat",
         road,
         {"compile", "--depfile", "theme/Theme.Dat", "-C", "theme", "out.thm"},
         2},
        {"a depfile over a media file",
         road,
         {"compile", "--depfile", "theme/back.bmp", "-C", "theme", "out.thm"},
         2},
        {"a depfile that cannot spell a packed name",
         [](const ScratchDir& dir) {
             WriteRoadExample(dir / "theme");
             WriteFile(dir / "theme/Theme.Dat", "Q=it's.bmp\r\n");
             WriteFile(dir / "theme/it's.bmp", "q");
         },
         {"compile", "--depfile", "out.d", "-C", "theme", "out.thm"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        c.prepare(dir);
        std::vector<std::string> dry = c.args;
        dry.insert(dry.begin() + 1, "--dry-run");
        const auto before = Listing(dir.Path());
        Result scan = Tool(dry, dir.Path().string());
        EXPECT_EQ(Listing(dir.Path()), before);
        Result compile = Tool(c.args, dir.Path().string());
        EXPECT_EQ(compile.status, c.status) << compile.err;
        EXPECT_EQ(scan.status, compile.status) << scan.err;
        EXPECT_EQ(scan.out, compile.out);
        if (compile.status == 1) {
            EXPECT_NE(scan.err.find("not found (--strict); nothing was written (--dry-run)\n"),
                      std::string::npos)
                << scan.err;
        } else {
            EXPECT_EQ(scan.err, compile.err);
        }
        if (compile.status != 2) {
            // The compile did write, so the dry run's silence is no accident of the folder.
            EXPECT_NE(Listing(dir.Path()), before);
        }
    }
}

TEST(CompileCommand, WarnsOfLineFeedsWithoutCarriageReturn) {
    ScratchDir dir;
    WriteFile(dir / "Theme.Dat", "A=a.bmp\nB=b.bmp\nC=c.bmp\r\n");
    Result r = Tool({"compile", "out.thm"}, dir.Path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("themetool: warning: Theme.Dat has 2 line feeds without a carriage"),
              std::string::npos)
        << r.err;
    Result quiet = Tool({"compile", "--quiet", "out.thm"}, dir.Path().string());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    WriteFile(dir / "Theme.Dat", "A=a.bmp\r\n");
    EXPECT_EQ(Tool({"compile", "out.thm"}, dir.Path().string()).err, "");
}

TEST(CompileCommand, WarnsOfASingleLineFeedInTheSingular) {
    ScratchDir dir;
    WriteFile(dir / "Theme.Dat", "A=a.bmp\nB=b.bmp\r\n");
    Result r = Tool({"compile", "out.thm"}, dir.Path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "themetool: warning: Theme.Dat has 1 line feed without a carriage return "
                     "before it; lines end at a carriage return, so the lines around each were "
                     "read as one\n");
}

TEST(CompileCommand, FoldersDeeperThanAPathMayBeCompile) {
    // The theme folder, the current folder or both lie deeper than a path the system takes.
    ScratchDir dir(ScratchDir::kStay);
    WriteRoadExample(dir / "shallow");
    ASSERT_EQ(Tool({"compile", "-C", "shallow", "expected.thm"}, dir.Path().string()).status, 0);
    const std::string expected = ReadFile(dir / "expected.thm");
    testsupport::DeepFolder deep(dir.Path(), 5000);
    const std::string deepPath = (dir.Path() / deep.Relative()).string();
    deep.Enter();
    WriteRoadExample("theme");
    fs::copy_file("theme/Theme.Dat", "Theme.Dat");
    fs::copy_file("theme/back.bmp", "back.bmp");
    struct Case {
        std::vector<std::string> args;
        std::string from;   // the folder it starts in
        std::string output; // where the theme must be, from `dir`
    };
    const std::string lists = "packed: Key1=back.bmp\nmissing: Key2=gone.wav\n";
    const Case cases[] = {
        {{"compile", "out.thm"}, deepPath, deep.Relative() + "/out.thm"},
        {{"compile", "-C", "theme", "out.thm"}, deepPath, deep.Relative() + "/out.thm"},
        {{"compile", "-C", deep.Relative() + "/theme", "out.thm"}, dir.Path(), "out.thm"},
        {{"compile", "-C", deepPath + "/theme", "--depfile", "out.d", "out.thm"},
         deepPath + "/theme",
         deep.Relative() + "/theme/out.thm"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args)
            shown += " " + arg.substr(0, 20);
        SCOPED_TRACE(shown);
        deep.Enter();
        fs::remove("out.thm");
        fs::remove("theme/out.thm");
        fs::remove(dir / "out.thm");
        Result r = Tool(c.args, c.from);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, lists);
        deep.Enter();
        // Read through a short path: the deep folder is the working directory.
        std::string output = c.output.rfind(deep.Relative(), 0) == 0
                                 ? "." + c.output.substr(deep.Relative().size())
                                 : (dir / c.output).string();
        EXPECT_EQ(ReadFile(output), expected);
    }
    // A message names the files as the command was given them, never through a path of its own.
    deep.Enter();
    Result r = Tool({"compile", "-C", "theme", "no/such/out.thm"}, deepPath);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("/proc/"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"no/such/out.thm\""), std::string::npos) << r.err;
}

TEST(CompileCommand, FileSizeLimitIsAnErrorNotAKill) {
    ScratchDir dir;
    WriteFile(dir / "Theme.Dat", "Big=big.bmp\r\n");
    WriteFile(dir / "big.bmp", std::string(256 * 1024, 'b'));
    WriteFile(dir / "out.thm", "previous theme");
    Result r = Tool(Launch{{"compile", "out.thm"}, dir.Path().string(), 64 * 1024});
    EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal;
    EXPECT_EQ(r.status, 2);
    std::string text = ErrorFromErrno(EFBIG, "out.thm").Text();
    if (static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    // The box's text first, then what the box leaves out.
    const std::string first = "themetool: compile failed: " + text + "\n";
    EXPECT_EQ(r.err.substr(0, first.size()), first);
    EXPECT_NE(r.err.find(std::strerror(EFBIG), first.size()), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.thm"), "previous theme");
}

// The log on a disk that fills during the scan: the run ends at the line whose record could not be
// written, names it, and has printed no line that the log lacks but that one.
TEST(CompileCommand, ALogThatCannotBeWrittenEndsTheRunAtItsOwnLine) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount a small tmpfs";
    ScratchDir dir;
    // Found, missing and plain lines by turns, with the log each gives, and what each prints.
    std::string definition;
    std::vector<std::string> records(1); // from line 1
    std::vector<std::string> printed(1);
    fs::create_directories(dir / "theme");
    fs::create_directories(dir / "work");
    for (int number = 1; number <= 3000; ++number) {
        const std::string n = std::to_string(number);
        std::string line, record = "\r\n", print;
        switch (number % 3) {
        case 1:
            line = "Found" + n + "=f" + n + ".bmp";
            WriteFile(dir / "theme" / ("f" + n + ".bmp"), n);
            record +=
                "+ Testing : " + line + "\r\n--+ Image or Sound File\r\n----+ Image Found\r\n";
            print = "packed: " + line + "\n";
            break;
        case 2:
            line = "Gone" + n + "=g" + n + ".wav";
            record += "+ Testing : " + line +
                      "\r\n--+ Image or Sound File\r\n+++++ Image Not Found " + "in Path: " + line +
                      "\r\n";
            print = "missing: " + line + "\n";
            break;
        default:
            line = "plain text of line " + n;
            record += "+ Testing : " + line + "\r\n";
        }
        definition += line + "\r\n";
        records.push_back(record);
        printed.push_back(print);
    }
    WriteFile(dir / "theme/Theme.Dat", definition);
    testsupport::ChildOutcome outcome = testsupport::RunInChild([&]() -> std::string {
        const std::string work = (dir / "work").string();
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", work.c_str(), "tmpfs", 0, "size=64k") != 0)
            return std::string("skip: no tmpfs mount here (") + std::strerror(errno) + ")";
        Result r =
            Tool({"compile", "-C", "theme", "--work-dir", "work", "out.thm"}, dir.Path().string());
        // The mount goes with this child: what it held is kept beside it.
        WriteFile(dir / "log", ReadFile(dir / "work/Compile.Log"));
        WriteFile(dir / "printed", r.out);
        return std::to_string(r.status) + "\n" + r.err;
    });
    ASSERT_TRUE(outcome.Finished()) << outcome.Why();
    if (outcome.report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << outcome.report.substr(6);
    const std::string& said = outcome.report;
    ASSERT_EQ(said.rfind("2\nthemetool: compile failed: Disk full.\n", 0), 0u) << said;
    const std::string named = "write the record of line ";
    const size_t at = said.find(named);
    ASSERT_NE(at, std::string::npos) << said;
    const size_t line = std::stoul(said.substr(at + named.size()));
    ASSERT_GT(line, 1u);
    ASSERT_LT(line, records.size()) << "the log took every line";
    SCOPED_TRACE("the failure names line " + std::to_string(line));
    // The log holds every record before that line whole and that one only in part.
    std::string whole;
    for (size_t number = 1; number < line; ++number)
        whole += records[number];
    const std::string log = ReadFile(dir / "log");
    EXPECT_TRUE(log.size() >= whole.size() && log.size() < whole.size() + records[line].size())
        << log.size() << " bytes logged, " << whole.size() << " before the line";
    EXPECT_TRUE((whole + records[line]).compare(0, log.size(), log) == 0);
    // What was printed is what was logged, and that line at most besides.
    std::string before;
    for (size_t number = 1; number < line; ++number)
        before += printed[number];
    const std::string out = ReadFile(dir / "printed");
    EXPECT_TRUE(out == before || out == before + printed[line])
        << out.size() << " bytes printed, " << before.size() << " for the lines before";
}

TEST(CompileCommand, VersionAndHelpOfEachCommand) {
    Result version = Tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("themetool ") + kThemeCompilerVersion + "\n");
    EXPECT_EQ(version.out, "themetool " THEME_PROJECT_VERSION "\n");
    Result help = Tool({"compile", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: themetool compile", 0), 0u) << help.out;
    for (const char* option :
         {"-C FOLDER", "--work-dir DIR", "--depfile FILE", "--strict", "--quiet", "--dry-run"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_NE(help.out.find("the\n                  theme file is still written"),
              std::string::npos);
    for (const char* command : {"list", "verify", "extract"}) {
        Result r = Tool({command, "-h"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_EQ(r.out.rfind(std::string("Usage: themetool ") + command, 0), 0u) << r.out;
    }
    Result all = Tool({"--help"});
    EXPECT_NE(all.out.find("  compile OUTPUT"), std::string::npos) << all.out;
}

} // namespace
