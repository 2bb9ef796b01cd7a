// SPDX-License-Identifier: MIT
// Dependency files: the spelling of each name, and Make and Ninja reading them back.

#include "DepFile.h"
#include "ChildProcess.h"
#include "FileError.h"
#include "TestSupport.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

struct Shell {
    int status;
    std::string out;
};

// Runs `command` under sh with stderr joined to stdout.
Shell RunShell(const std::string& command) {
    Shell result{-1, ""};
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void SetMtime(const std::string& path, long seconds) {
    std::string command = "touch -d @" + std::to_string(seconds) + " '" + path + "'";
    ASSERT_EQ(RunShell(command).status, 0) << path;
}

TEST(DepFile, Spelling) {
    struct Case {
        std::string path;
        std::optional<std::string> spelled;
    };
    const std::vector<Case> cases = {
        {"back.bmp", "back.bmp"},
        {"sub/dir/x.wav", "sub/dir/x.wav"},
        {"/abs/x.gif", "/abs/x.gif"},
        {"a b.bmp", "a\\ b.bmp"},
        {"c$d.bmp", "c$$d.bmp"},
        {"$$", "$$$$"},
        {"e#f.wav", "e\\#f.wav"},
        {"g:h.gif", "g\\:h.gif"},
        {"\xc3\xbc.jpg", "\xc3\xbc.jpg"},
        {"(p)[1]{2}%+,-@~!.bmp", "(p)[1]{2}%+,-@~!.bmp"},
        {"back\\slash.bmp", "back\\slash.bmp"},
        {"two\\\\x.bmp", "two\\\\x.bmp"},
        // Make and Ninja read backslashes before an escaped byte, and at the end, differently.
        {"x\\ y.bmp", std::nullopt},
        {"x\\#y.bmp", std::nullopt},
        {"x\\\\:y.bmp", std::nullopt},
        {"trailing\\", std::nullopt},
        {"", std::nullopt},
        {"tab\t.bmp", std::nullopt},
        {"line\n.bmp", std::nullopt},
        {"esc\x1b.bmp", std::nullopt},
        {"del\x7f.bmp", std::nullopt},
        {"Tom's.bmp", std::nullopt},
        {"\"q\".bmp", std::nullopt},
        {"a=b.bmp", std::nullopt},
        {"a;b.bmp", std::nullopt},
        {"a*b.bmp", std::nullopt},
        {"a?b.bmp", std::nullopt},
        {"a|b.bmp", std::nullopt},
        {"a&b.bmp", std::nullopt},
        {"a<b>.bmp", std::nullopt},
        {"a^b.bmp", std::nullopt},
        {"a`b.bmp", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DepFileSpelling(c.path), c.spelled) << c.path;
}

TEST(DepFile, TextListsEachInputOnceInOrder) {
    EXPECT_EQ(DepFileText("out dir/t.thm", {"Theme.Dat", "b.bmp", "a.wav", "b.bmp"}),
              "out\\ dir/t.thm: \\\n  Theme.Dat \\\n  b.bmp \\\n  a.wav\n"
              "\nTheme.Dat:\n\nb.bmp:\n\na.wav:\n");
    EXPECT_EQ(DepFileText("t.thm", {}), "t.thm:\n");
    // Make would read a rule for "a%b.bmp" as a pattern rule.
    EXPECT_EQ(DepFileText("t.thm", {"a%b.bmp", "c.bmp"}),
              "t.thm: \\\n  a%b.bmp \\\n  c.bmp\n\nc.bmp:\n");
    try {
        DepFileText("t.thm", {"ok.bmp", "Tom's.bmp"});
        ADD_FAILURE() << "no error";
    } catch (const DepFileNameError& error) {
        EXPECT_EQ(error.Path(), "Tom's.bmp");
    }
}

// The names that a dependency file can spell, each as a file of its own in a folder.
const std::vector<std::string> kAwkwardNames = {
    "plain.bmp",          "a b.bmp", "c$d.bmp",      "e#f.wav",           "g:h.gif",
    "two  spaces.jpg",    "$$x.bmp", "\xc3\xbc.jpg", "(p){2}%+,-@~!.bmp", "back\\slash.bmp",
    "sub dir/in $ub.wav",
};

// Writes each awkward name as a file in `dir` and returns the names.
std::vector<std::string> WriteAwkwardNames(const ScratchDir& dir) {
    for (const std::string& name : kAwkwardNames) {
        std::filesystem::create_directories((dir / name).parent_path());
        WriteFile(dir / name, "x");
    }
    return kAwkwardNames;
}

TEST(DepFile, NinjaReadsBackEveryName) {
    ScratchDir dir;
    const std::vector<std::string> inputs = WriteAwkwardNames(dir);
    // The rule's own command writes the dependency file, as themetool compile does.
    DepFileUpdate(dir / "made.d").Write(DepFileText("out.thm", inputs));
    WriteFile(dir / "build.ninja", "rule compile\n"
                                   "  command = cp made.d out.d && touch out.thm\n"
                                   "  depfile = out.d\n"
                                   "  deps = gcc\n"
                                   "build out.thm: compile\n");
    Shell build = RunShell("cd '" + dir.Path().string() + "' && ninja");
    ASSERT_EQ(build.status, 0) << build.out;
    Shell deps = RunShell("cd '" + dir.Path().string() + "' && ninja -t deps out.thm");
    ASSERT_EQ(deps.status, 0) << deps.out;
    std::vector<std::string> read;
    size_t at = deps.out.find('\n');
    while (at != std::string::npos && at + 1 < deps.out.size()) {
        size_t end = deps.out.find('\n', at + 1);
        std::string line = deps.out.substr(at + 1, end - at - 1);
        if (line.rfind("    ", 0) == 0)
            read.push_back(line.substr(4));
        at = end;
    }
    EXPECT_EQ(read, inputs) << deps.out;
    // Nothing changed: nothing to do.
    Shell again = RunShell("cd '" + dir.Path().string() + "' && ninja");
    EXPECT_NE(again.out.find("no work to do"), std::string::npos) << again.out;
    // The rules of the inputs are no outputs of the build, and a deleted input builds again.
    Shell targets = RunShell("cd '" + dir.Path().string() + "' && ninja -t targets all");
    EXPECT_EQ(targets.out, "out.thm: compile\n");
    std::filesystem::remove(dir / inputs.back());
    Shell deleted = RunShell("cd '" + dir.Path().string() + "' && ninja");
    EXPECT_EQ(deleted.status, 0) << deleted.out;
    EXPECT_NE(deleted.out.find("touch out.thm"), std::string::npos) << deleted.out;
}

TEST(DepFile, MakeReadsBackEveryName) {
    ScratchDir dir;
    const std::vector<std::string> inputs = WriteAwkwardNames(dir);
    for (const std::string& name : inputs)
        SetMtime(dir / name, 1000000000);
    DepFileUpdate(dir / "out.d").Write(DepFileText("out.thm", inputs));
    WriteFile(dir / "out.thm", "");
    SetMtime(dir / "out.thm", 1500000000);
    WriteFile(dir / "Makefile", "out.thm:\n\ttouch out.thm\ninclude out.d\n");
    const std::string make = "cd '" + dir.Path().string() + "' && make -n";
    // Every name read is a file that exists, and all are older than the target.
    Shell upToDate = RunShell(make);
    EXPECT_EQ(upToDate.status, 0) << upToDate.out;
    EXPECT_EQ(upToDate.out.find("touch out.thm"), std::string::npos) << upToDate.out;
    // Each name, made newer on its own, is a prerequisite of the target.
    for (const std::string& name : inputs) {
        SetMtime(dir / name, 2000000000);
        Shell rebuilt = RunShell(make);
        EXPECT_NE(rebuilt.out.find("touch out.thm"), std::string::npos) << name << rebuilt.out;
        SetMtime(dir / name, 1000000000);
    }
    // Each name, deleted, makes the target out of date instead of stopping Make for want of a
    // rule to make it; a name with "%" has no rule of its own, which Make would read as a pattern.
    for (const std::string& name : inputs) {
        if (name.find('%') != std::string::npos)
            continue;
        const std::string kept = ReadFile(dir / name);
        std::filesystem::remove(dir / name);
        Shell deleted = RunShell(make);
        EXPECT_EQ(deleted.status, 0) << name << deleted.out;
        EXPECT_NE(deleted.out.find("touch out.thm"), std::string::npos) << name << deleted.out;
        WriteFile(dir / name, kept);
        SetMtime(dir / name, 1000000000);
    }
    EXPECT_EQ(RunShell(make).out.find("touch out.thm"), std::string::npos);
}

TEST(DepFile, WrittenWholeOrNotAtAll) {
    ScratchDir dir;
    WriteFile(dir / "out.d", "previous");
    DepFileUpdate(dir / "out.d").Write(DepFileText("t.thm", {"a.bmp"}));
    EXPECT_EQ(ReadFile(dir / "out.d"), "t.thm: \\\n  a.bmp\n\na.bmp:\n");
    // A name it cannot spell leaves the previous file and no temporary one.
    EXPECT_THROW(DepFileUpdate(dir / "out.d").Write(DepFileText("t.thm", {"a;b.bmp"})),
                 DepFileNameError);
    EXPECT_EQ(ReadFile(dir / "out.d"), "t.thm: \\\n  a.bmp\n\na.bmp:\n");
    // A folder in the way is a file error, and leaves nothing behind either.
    std::filesystem::create_directory(dir / "folder.d");
    EXPECT_THROW(DepFileUpdate(dir / "folder.d").Write(DepFileText("t.thm", {"a.bmp"})), FileError);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

// What Undo() puts back: the previous bytes, or no file where there was none (a link to it
// stays a link); and nothing before a Write().
TEST(DepFile, UpdateIsUndoneToWhatWasThere) {
    ScratchDir dir;
    WriteFile(dir / "old.d", "previous");
    std::filesystem::create_symlink("made.d", dir / "link.d");
    struct Case {
        std::string name;
        std::optional<std::string> before; // nothing: no file of that name
    };
    for (const Case& c :
         {Case{"old.d", "previous"}, Case{"new.d", std::nullopt}, Case{"link.d", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        DepFileUpdate update(path);
        update.Undo();
        EXPECT_EQ(std::filesystem::exists(path), c.before.has_value());
        update.Write("t.thm: a.bmp\n");
        EXPECT_EQ(ReadFile(path), "t.thm: a.bmp\n");
        update.Undo();
        if (c.before) {
            EXPECT_EQ(ReadFile(path), *c.before);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        // Undone once: a file written there since is not touched by another Undo().
        WriteFile(path, "since");
        update.Undo();
        EXPECT_EQ(ReadFile(path), "since");
        std::filesystem::remove(std::filesystem::is_symlink(path) ? dir / "made.d"
                                                                  : std::filesystem::path(path));
        if (c.before)
            WriteFile(path, *c.before);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.d"));
    EXPECT_FALSE(std::filesystem::exists(dir / "made.d"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

// A previous file far larger than the memory the update may take is kept and put back all the
// same: it is copied on disk, never held whole in memory.
TEST(DepFile, ALargePreviousFileIsPutBackWithinLittleMemory) {
    ScratchDir dir;
    const std::string path = dir / "old.d";
    constexpr off_t kSize = 64 << 20;
    { std::ofstream(path) << "head"; }
    ASSERT_EQ(::truncate(path.c_str(), kSize), 0);
    testsupport::ChildOutcome outcome = testsupport::RunInChild([&]() -> std::string {
        // What the process holds now, and 16 MiB more.
        std::ifstream status("/proc/self/status");
        long dataKiB = -1;
        for (std::string key; status >> key;)
            if (key == "VmData:" && status >> dataKiB)
                break;
        if (dataKiB < 0)
            return "no VmData";
        const rlim_t limit = static_cast<rlim_t>(dataKiB + 16 * 1024) * 1024;
        const struct rlimit data = {limit, limit};
        if (::setrlimit(RLIMIT_DATA, &data) != 0)
            return "setrlimit failed";
        try {
            DepFileUpdate update(path);
            update.Write("t.thm: a.bmp\n");
            update.Undo();
        } catch (const std::bad_alloc&) {
            return "out of memory";
        } catch (const FileError& error) {
            return error.Text();
        }
        return "";
    });
    ASSERT_TRUE(outcome.Finished()) << outcome.Why();
    EXPECT_EQ(outcome.report, "");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kSize);
    EXPECT_EQ(ReadFile(path).substr(0, 4), "head");
    // Nothing left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
