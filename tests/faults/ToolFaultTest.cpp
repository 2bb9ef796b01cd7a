// SPDX-License-Identifier: MIT
// themetool over the core built with the fault seam: how many reads it takes, and that every
// failed system call of an extract is reported, never taken for success.

#include "DepFile.h"
#include "FaultSeam.h"
#include "ReaderSupport.h"
#include "ThemeTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <sstream>

namespace {

using FaultSeam::Call;
using FaultSeam::Effect;
using FaultSeam::Fault;
using FaultSeam::Operation;

long Count(Operation operation) {
    long n = 0;
    for (const Call& call : FaultSeam::Calls())
        n += call.operation == operation;
    return n;
}

long BytesRead() {
    long n = 0;
    for (const Call& call : FaultSeam::Calls())
        if ((call.operation == Operation::Pread || call.operation == Operation::Read) &&
            call.result > 0)
            n += call.result;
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
        // Each of the walk's read-ahead windows moves on by at least half a window a read, and
        // each walk reads the file about once.
        const long reads = Count(Operation::Pread) + Count(Operation::Read);
        EXPECT_LE(reads, c.walks * (4 * pieces + 4)) << c.args[0] << ": " << reads << " reads";
        const long read = BytesRead();
        const auto size = static_cast<long>(bytes.size());
        EXPECT_GE(read, c.walks * size) << c.args[0];
        EXPECT_LE(read, c.walks * size * 5 / 4) << c.args[0] << ": " << read << " bytes";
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
            // Only a call whose failure changes nothing may pass: closing what was only read, or
            // the look at DIR before the safe writer opens it, which checks it again.
            EXPECT_TRUE(whole) << r.out << r.err;
            const Operation failed = seen[static_cast<size_t>(at - 1)];
            EXPECT_TRUE(failed == Operation::Close || failed == Operation::Stat) << r.out << r.err;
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

// The same over a folder that holds the extract already, but for one file of the user's with other
// bytes: whatever call fails, no file there changes, the user's is never replaced, and the tool
// either says so with exit 1, as without a fault, or reports the failure.
TEST(ToolFaults, EveryFailedCallOfAnExtractOverFilesThereIsReported) {
    ScratchDir temp(ScratchDir::kStay);
    WriteFixture(
        temp / "src",
        {"",
         "A=a.bmp\r\nB=sub/b.wav\r\nC=c.gif\r\n",
         {{"a.bmp", "aaa"}, {"sub/b.wav", std::string(100000, 'b')}, {"c.gif", "the theme's"}}});
    CompileIn(temp / "src", temp / "t.thm");
    const fs::path clean = temp / "clean";
    ASSERT_EQ(Tool({"extract", (temp / "t.thm").string(), clean.string()}).status, kExitGood);
    WriteBytes(clean / "c.gif", "mine");
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(clean))
        if (entry.is_regular_file())
            before[fs::relative(entry.path(), clean).string()] = ReadFile(entry.path());

    auto copyOfClean = [&](const fs::path& out) {
        fs::copy(clean, out, fs::copy_options::recursive);
    };
    const fs::path first = temp / "first";
    copyOfClean(first);
    FaultSeam::Reset();
    ASSERT_EQ(Tool({"extract", (temp / "t.thm").string(), first.string()}).status, kExitProblems);
    const long calls = static_cast<long>(FaultSeam::Calls().size());
    std::vector<Operation> seen;
    for (const Call& call : FaultSeam::Calls())
        seen.push_back(call.operation);
    ASSERT_GT(calls, 10);

    for (long at = 1; at <= calls; ++at) {
        SCOPED_TRACE("call " + std::to_string(at) + ", " +
                     FaultSeam::OperationName(seen[static_cast<size_t>(at - 1)]));
        const fs::path out = temp / ("out" + std::to_string(at));
        copyOfClean(out);
        FaultSeam::Reset();
        FaultSeam::Arm(Fault{Effect::Error, EIO, at});
        ToolResult r = Tool({"extract", (temp / "t.thm").string(), out.string()});
        FaultSeam::Reset();
        std::map<std::string, std::string> after;
        for (const auto& entry : fs::recursive_directory_iterator(out))
            if (entry.is_regular_file())
                after[fs::relative(entry.path(), out).string()] = ReadFile(entry.path());
        EXPECT_EQ(after, before);
        if (r.status == kExitProblems) {
            EXPECT_NE(r.err.find("c.gif: left alone"), std::string::npos) << r.err;
            const Operation failed = seen[static_cast<size_t>(at - 1)];
            EXPECT_TRUE(failed == Operation::Close || failed == Operation::Stat) << r.out << r.err;
        } else {
            EXPECT_EQ(r.status, kExitFailure) << r.out << r.err;
            EXPECT_NE(r.err.find("I/O error 5"), std::string::npos) << r.err;
        }
    }
}

// A file system that reports a truncation it never made (fusefat) leaves old bytes after what
// an extract writes over a longer file: that is reported, never counted as written.
TEST(ToolFaults, AnExtractOverFilesThatStayFullIsNoSuccess) {
    ScratchDir temp(ScratchDir::kStay);
    WriteFixture(temp / "src", {"", "A=a.bmp\r\n", {{"a.bmp", "aaa"}}});
    CompileIn(temp / "src", temp / "t.thm");
    const fs::path out = temp / "out";
    struct Case {
        const char* file; // the one written over a longer file
        const char* kept; // what the file system leaves there
    };
    for (const Case& c : {Case{"a.bmp", "aaaBBBBBBBBBB"}, Case{"Theme.Dat", "A=a.bmp\r\nBBBBBB"}}) {
        SCOPED_TRACE(c.file);
        fs::remove_all(out);
        ASSERT_EQ(Tool({"extract", (temp / "t.thm").string(), out.string()}).status, kExitGood);
        WriteBytes(out / c.file, std::string(std::string_view(c.kept).size(), 'B'));
        FaultSeam::Reset();
        FaultSeam::Arm(Fault{.effect = Effect::Ignored, .at = 1, .fromThenOn = true});
        ToolResult r = Tool({"extract", "--overwrite", (temp / "t.thm").string(), out.string()});
        FaultSeam::Reset();
        EXPECT_EQ(ReadFile(out / c.file), c.kept);
        EXPECT_NE(r.status, kExitGood) << r.out << r.err;
        EXPECT_NE(r.err.find("kept old bytes after the new ones"), std::string::npos) << r.err;
    }
}

bool IsLookup(Operation operation) {
    return operation == Operation::Lstat || operation == Operation::Stat ||
           operation == Operation::Opendir || operation == Operation::Readdir ||
           operation == Operation::Closedir;
}

// Fails each system call of `themetool compile OPTIONS -C src t.thm` in turn; `writes`: whether
// the command writes the theme at all. With --depfile t.d, the dependency file is written with
// the theme or not at all.
void SweepCompile(const std::vector<std::string>& options, bool writes) {
    ScratchDir temp(ScratchDir::kStay);
    const std::vector<std::string> lines = {"A=a.bmp", "B=sub/b.wav", "T=text", "M=SUB/B.wav"};
    const std::map<std::string, std::string> contents = {{"A=a.bmp", "aaa"},
                                                         {"B=sub/b.wav", std::string(100000, 'b')}};
    WriteFixture(temp / "src", {"",
                                "A=a.bmp\r\nB=sub/b.wav\r\nT=text\r\nM=SUB/B.wav\r\n",
                                {{"a.bmp", "aaa"}, {"sub/b.wav", contents.at("B=sub/b.wav")}}});
    const auto workOption = std::find(options.begin(), options.end(), "--work-dir");
    const bool workFolder = workOption != options.end();
    // A work folder named "made" is missing before each run, which makes it.
    const std::string workName = workFolder ? *(workOption + 1) : "";
    const bool madeEachRun = workName == "made";
    if (workFolder && !madeEachRun)
        fs::create_directory(temp / workName);
    const bool depfile = std::find(options.begin(), options.end(), "--depfile") != options.end();
    const std::string previousDepfile = "the previous depfile";
    const std::string previous = "the previous theme";
    std::vector<std::string> args = {"compile"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-C", "src", "t.thm"});
    // From the folder above the theme's, with a relative output, as a build would call it.
    bool back = true; // whether the command went back to the folder it started in
    // The run's own files as a run before left them: each run of the sweep starts from them, so
    // that it makes the calls the counted run made.
    const fs::path own = temp / (workFolder ? workName : "src");
    std::map<std::string, std::string> ownFiles;
    auto compile = [&] {
        if (madeEachRun)
            fs::remove_all(own);
        for (const auto& [name, bytes] : ownFiles)
            WriteBytes(own / name, bytes);
        WriteBytes(temp / "t.thm", previous);
        if (depfile)
            WriteBytes(temp / "t.d", previousDepfile);
        testsupport::ScopedChdir here(temp.Path());
        ToolResult r = Tool(args);
        back = fs::current_path() == temp.Path();
        return r;
    };
    // The theme folder holds only what the fixture put there, unless the run writes there; with
    // `copyMayStay`, a copy of the previous depfile that could not be removed (it loses nothing),
    // which goes before the next run.
    auto checkFolders = [&](bool copyMayStay = false) {
        for (const auto& entry : fs::directory_iterator(temp.Path())) {
            std::string name = entry.path().filename().string();
            if (copyMayStay && name.rfind(".t.d.", 0) == 0) {
                fs::remove(entry.path());
                continue;
            }
            EXPECT_TRUE(name == "src" || name == "t.thm" || (workFolder && name == workName) ||
                        (depfile && name == "t.d"))
                << name << " was made beside the theme";
        }
        if (writes && !workFolder)
            return;
        for (const auto& entry : fs::directory_iterator(temp / "src")) {
            std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "Theme.Dat" || name == "a.bmp" || name == "sub")
                << name << " was written into the theme folder";
        }
    };

    ASSERT_EQ(compile().status, kExitGood);
    for (const char* name : {"Compile.Log", "Images.tmp", "Images.Idx"})
        if (!madeEachRun && fs::exists(own / name))
            ownFiles[name] = ReadFile(own / name);
    FaultSeam::Reset();
    const ToolResult clean = compile();
    ASSERT_EQ(clean.status, kExitGood) << clean.err;
    EXPECT_TRUE(back);
    ASSERT_EQ(clean.out, "packed: A=a.bmp\npacked: B=sub/b.wav\nmissing: M=SUB/B.wav\n  Not "
                         "found as written, but \"sub/b.wav\" exists: file names are "
                         "case-sensitive on this system.\n");
    checkFolders();
    std::vector<Operation> seen;
    for (const Call& call : FaultSeam::Calls())
        seen.push_back(call.operation);
    for (Operation operation :
         {Operation::Getcwd, Operation::Open, Operation::Chdir, Operation::Fchdir, Operation::Stat,
          Operation::Opendir, Operation::Readdir, Operation::Closedir})
        EXPECT_NE(std::find(seen.begin(), seen.end(), operation), seen.end())
            << FaultSeam::OperationName(operation);
    if (madeEachRun) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), Operation::Mkdir), seen.end());
    }

    for (long at = 1; at <= static_cast<long>(seen.size()); ++at) {
        const Operation failed = seen[static_cast<size_t>(at - 1)];
        SCOPED_TRACE("call " + std::to_string(at) + ", " + FaultSeam::OperationName(failed));
        FaultSeam::Reset();
        FaultSeam::Arm(Fault{Effect::Error, EIO, at});
        ToolResult r = compile();
        FaultSeam::Reset();
        // Going back to the starting folder can fail only as the command ends.
        EXPECT_TRUE(back || failed == Operation::Fchdir);
        if (r.status == kExitGood) {
            EXPECT_EQ(r.err, "");
            std::vector<std::pair<std::string, std::string>> packed;
            for (const std::string& line : lines)
                if (r.out.find("packed: " + line + "\n") != std::string::npos)
                    packed.emplace_back(line, contents.at(line));
            EXPECT_EQ(ReadFile(temp / "t.thm"), writes ? HandMadeTheme(packed, lines) : previous)
                << r.out;
            if (depfile) {
                std::vector<std::string> inputs = {"src/Theme.Dat"};
                for (const auto& [line, bytes] : packed)
                    inputs.push_back("src/" + line.substr(line.find('=') + 1));
                EXPECT_EQ(ReadFile(temp / "t.d"),
                          writes ? DepFileText("t.thm", inputs) : previousDepfile);
            }
            if (r.out != clean.out) {
                EXPECT_TRUE(IsLookup(failed)) << r.out;
            }
        } else {
            EXPECT_EQ(r.status, kExitFailure) << r.out << r.err;
            EXPECT_NE(r.err.find("themetool: "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("I/O error 5"), std::string::npos) << r.err;
            EXPECT_EQ(ReadFile(temp / "t.thm"), previous);
            if (depfile) {
                EXPECT_EQ(ReadFile(temp / "t.d"), previousDepfile);
            }
        }
        checkFolders(depfile && writes && r.status == kExitGood && failed == Operation::Unlink);
    }
}

// Every system call of a compile made to fail in turn, entering and leaving the theme folder
// included: the command reports the error and keeps the previous theme, or the theme it wrote
// holds exactly what it says it packed. A failed lookup only makes a file or a hint not found.
// The same with the run's own files in a work folder, one that the run makes, and for a dry run,
// which never writes; with a dependency file, which is written with the theme or, the previous one
// kept, not at all.
TEST(ToolFaults, EveryFailedCallOfACompileIsReported) {
    struct Variant {
        std::string name;
        std::vector<std::string> options;
        bool writes;
    };
    for (const Variant& variant :
         {Variant{"in place", {}, true}, Variant{"work folder", {"--work-dir", "work"}, true},
          Variant{"work folder made", {"--work-dir", "made"}, true},
          Variant{"dry run", {"--dry-run"}, false},
          Variant{"with a depfile", {"--depfile", "t.d"}, true},
          Variant{"dry run with a depfile", {"--dry-run", "--depfile", "t.d"}, false}}) {
        SCOPED_TRACE(variant.name);
        SweepCompile(variant.options, variant.writes);
    }
}

// A depfile written for a theme that then cannot replace the previous one is put back; where that
// fails too, what the depfile held is not lost but kept in a file the report names.
TEST(ToolFaults, ADepfileThatCannotBePutBackKeepsWhatItHeld) {
    ScratchDir temp(ScratchDir::kStay);
    WriteFixture(temp / "src", {"", "A=a.bmp\r\n", {{"a.bmp", "aaa"}}});
    const std::string previousDepfile = "the previous depfile\n";
    const std::vector<std::string> args = {"compile",
                                           "--depfile",
                                           (temp / "t.d").string(),
                                           "-C",
                                           (temp / "src").string(),
                                           (temp / "t.thm").string()};
    auto compile = [&] {
        WriteBytes(temp / "t.thm", "the previous theme");
        WriteBytes(temp / "t.d", previousDepfile);
        return Tool(args);
    };
    FaultSeam::Reset();
    ASSERT_EQ(compile().status, kExitGood);
    // The depfile's rename, then the theme's.
    ASSERT_EQ(Count(Operation::Rename), 2);
    FaultSeam::Reset();
    FaultSeam::Arm(Fault{Effect::Error, EIO, 2, true, true, Operation::Rename});
    ToolResult r = compile();
    FaultSeam::Reset();
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(ReadFile(temp / "t.thm"), "the previous theme");
    const std::string lead = "not put back as it was: I/O error 5; what it held is kept as \"";
    const size_t at = r.err.find(lead);
    ASSERT_NE(at, std::string::npos) << r.err;
    const size_t end = r.err.find('"', at + lead.size());
    ASSERT_NE(end, std::string::npos) << r.err;
    const std::string kept = r.err.substr(at + lead.size(), end - at - lead.size());
    EXPECT_EQ(fs::path(kept).parent_path(), temp.Path());
    EXPECT_EQ(ReadFile(kept), previousDepfile);
}

// compile --watch cannot set up its watch: a usage of the system it reports, without a run and
// without leaving SIGINT and SIGTERM held back.
TEST(ToolFaults, AWatchThatCannotBeSetUpIsReported) {
    ScratchDir temp(ScratchDir::kStay);
    WriteFixture(temp / "src", {"", "A=a.bmp\r\n", {{"a.bmp", "a"}}});
    for (Operation operation : {Operation::Sigprocmask, Operation::Signalfd,
                                Operation::InotifyInit1, Operation::InotifyAddWatch}) {
        SCOPED_TRACE(FaultSeam::OperationName(operation));
        FaultSeam::Reset();
        FaultSeam::Arm(Fault{Effect::Error, ENOSPC, 1, false, true, operation});
        ToolResult r =
            Tool({"compile", "--watch", "-C", (temp / "src").string(), (temp / "t.thm").string()});
        const long hits = Count(operation);
        FaultSeam::Reset();
        EXPECT_EQ(hits, 1);
        EXPECT_EQ(r.status, kExitFailure);
        EXPECT_NE(r.err.find("cannot watch: "), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(temp / "t.thm"));
        sigset_t held;
        ASSERT_EQ(sigprocmask(SIG_BLOCK, nullptr, &held), 0);
        EXPECT_FALSE(sigismember(&held, SIGINT));
        EXPECT_FALSE(sigismember(&held, SIGTERM));
    }
}

} // namespace
