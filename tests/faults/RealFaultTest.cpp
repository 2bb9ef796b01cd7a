// SPDX-License-Identifier: MIT
// Faults the system really raises, each provoked once: a full file system, too many open files,
// access denied to root, a file that shrinks while it is copied, FIFOs under the run's names.
// Each runs in a child process, so limits, lost capabilities and mounts stay there.

#include "ChildProcess.h"
#include "CompileRun.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <optional>
#include <sched.h>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ActingProgress;
using testsupport::ChildOutcome;
using testsupport::Counted;
using testsupport::HandMadeTheme;
using testsupport::kChildReportFd;
using testsupport::OpenDescriptorCount;
using testsupport::ReadFile;
using testsupport::RecordingProgress;
using testsupport::RunInChild;
using testsupport::ScratchDir;
using testsupport::WriteFile;

const std::string kPrevious = "previous theme bytes";

// What a child found wrong, or why it could not provoke its fault.
struct Report {
    std::ostringstream problems;
    std::string skip;

    template <typename T> void Expect(bool ok, const T& what) {
        if (!ok)
            problems << what << "\n";
    }
};

// Runs `body` in a child process that an alarm ends if it hangs; the parent turns the child's
// report into the test's outcome.
void InChild(const std::function<void(Report&)>& body, unsigned seconds = 20) {
    ChildOutcome child = RunInChild(
        [&] {
            Report report;
            try {
                body(report);
            } catch (const std::exception& e) {
                report.problems << "unexpected exception: " << e.what() << "\n";
            }
            return report.skip.empty() ? report.problems.str() : "SKIP " + report.skip;
        },
        seconds);
    ASSERT_TRUE(child.Finished()) << child.Why();
    if (child.report.rfind("SKIP ", 0) == 0)
        GTEST_SKIP() << child.report.substr(5);
    EXPECT_EQ(child.report, "");
}

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Runs a compile that must fail with `text` and checks what every failure must leave.
std::optional<FileError> ExpectFailure(Report& report, const std::string& output,
                                       FoundImageList& found, RecordingProgress& progress,
                                       const std::string& text) {
    int descriptors = OpenDescriptorCount();
    fs::path folder = fs::path(output).parent_path();
    auto before = Entries(folder);
    std::optional<FileError> error;
    try {
        RunCompile(output, found, progress);
        report.Expect(false, "the run succeeded; expected \"" + text + "\"");
    } catch (const FileError& e) {
        error = e;
        report.Expect(e.Text() == text, "error \"" + e.Text() + "\", expected \"" + text + "\"");
    }
    report.Expect(OpenDescriptorCount() == descriptors, "a descriptor was left open");
    for (const std::string& name : Entries(folder))
        report.Expect(before.count(name) || name == "Compile.Log" || name == "Images.tmp" ||
                          name == "Images.Idx",
                      "left behind: " + name);
    if (fs::is_regular_file(output))
        report.Expect(ReadFile(output) == kPrevious, "the previous theme changed");
    return error;
}

TEST(RealFaults, DiskFullOnASmallFileSystem) {
    // The theme's folder, and in a second case the working folder, on a 64 kB tmpfs.
    for (bool workingFolderFull : {false, true}) {
        SCOPED_TRACE(workingFolderFull ? "working folder full" : "theme folder full");
        ScratchDir dir;
        fs::create_directory("small");
        WriteFile("big.bmp", std::string(300000, 'b'));
        InChild([&](Report& report) {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0) {
                report.skip = std::string("no private mount namespace with a tmpfs here (") +
                              std::strerror(errno) + "); the disk-full child under a file size " +
                              "limit in the core tests covers the fault";
                return;
            }
            std::string big = dir / "big.bmp";
            std::string output = workingFolderFull ? dir / "out.thm" : dir / "small/out.thm";
            if (workingFolderFull)
                fs::current_path("small");
            WriteFile("Theme.Dat", "A=" + big + "\r\nB=gone.wav\r\n");
            WriteFile(output, kPrevious);
            RecordingProgress progress;
            FoundImageList found;
            ExpectFailure(report, output, found, progress, "Disk full");
            if (workingFolderFull) {
                // The merge could not write its block; the log was written before it.
                report.Expect(found == FoundImageList{"A=" + big}, "FoundImages lost its line");
                report.Expect(progress.statuses.back() == "Creating Temporary Files",
                              "last status " + progress.statuses.back());
                report.Expect(ReadFile("Compile.Log")
                                      .find("+++++ Image Not Found in Path: "
                                            "B=gone.wav\r\n") != std::string::npos,
                              "the log lost its lines");
            } else {
                report.Expect(progress.statuses.back() == "Processing Image Data",
                              "last status " + progress.statuses.back());
                report.Expect(Entries("small") == std::set<std::string>{"out.thm"},
                              "the full folder keeps more than the previous theme");
            }
        });
    }
}

TEST(RealFaults, TooManyOpenFiles) {
    // The run never needs more than five files at once: the working folder it holds, the log
    // and, in the merge, both intermediate files and a media file, or, in the assembly, both and
    // the new theme.
    struct Case {
        bool media;
        int files; // descriptors the run may open
        const char* text;
        const char* lastStatus;
    };
    const Case cases[] = {
        {true, 4, "Too many open files", "Creating Temporary Files"},
        {false, 4, "Too many open files", "Processing Image Data"},
        {true, 5, nullptr, "DONE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.media ? "with" : "without") + " media, " +
                     std::to_string(c.files) + " files");
        ScratchDir dir;
        WriteFile("Theme.Dat", c.media ? "A=a.bmp\r\n" : "plain\r\n");
        WriteFile("a.bmp", "aaaa");
        WriteFile("out.thm", kPrevious);
        InChild([&](Report& report) {
            // UndefinedBehaviorSanitizer checks the first use of each polymorphic type through a
            // pipe of its own; made here, those checks need no descriptor under the limit.
            RecordingProgress progress;
            CompileProgress& reporter = progress;
            reporter.SetStatus("");
            reporter.ProcessMessages();
            progress = RecordingProgress();
            try {
                throw ErrorFromErrno(EMFILE, "warm-up");
            } catch (const FileError& e) {
                FileError copy = e;
                report.Expect(copy.Text() == "Too many open files", copy.what());
            }
            ::close_range(3, kChildReportFd - 1, 0);
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(3 + c.files);
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                report.skip = std::string("cannot lower RLIMIT_NOFILE: ") + std::strerror(errno);
                return;
            }
            FoundImageList found;
            if (c.text) {
                ExpectFailure(report, dir / "out.thm", found, progress, c.text);
                report.Expect(found.size() == (c.media ? 1u : 0u), "FoundImages changed");
            } else {
                RunCompile(dir / "out.thm", found, progress);
            }
            report.Expect(progress.statuses.back() == c.lastStatus,
                          "last status " + progress.statuses.back());
        });
    }
}

// Takes away what lets root pass every permission check.
bool DropFileCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        auto bit = ~(1u << (cap % 32));
        data[cap / 32].effective &= bit;
        data[cap / 32].permitted &= bit;
        data[cap / 32].inheritable &= bit;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

TEST(RealFaults, AccessDeniedToRootWithoutItsOverride) {
    struct Case {
        const char* what;
        std::function<void()> deny;
        const char* lastStatus;
        size_t foundLeft;
    };
    const Case cases[] = {
        {"definition file", [] { ::chmod("Theme.Dat", 0); }, "Finding Image Files", 0},
        {"media file", [] { ::chmod("b.wav", 0); }, "1 Files remaining to Merge ", 1},
        {"existing log", [] { ::chmod("Compile.Log", 0444); }, nullptr, 0},
        // A theme that may be written is written in place, whatever its folder.
        {"theme folder, no theme yet",
         [] {
             fs::remove("themes/out.thm");
             ::chmod("themes", 0555);
         },
         "Processing Image Data", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        WriteFile("Theme.Dat", "A=a.bmp\r\nB=b.wav\r\n");
        WriteFile("a.bmp", "aaaa");
        WriteFile("b.wav", "bb");
        WriteFile("Compile.Log", "old log");
        fs::create_directory("themes");
        WriteFile("themes/out.thm", kPrevious);
        c.deny();
        InChild([&](Report& report) {
            // A file that root reads only by its override tells whether the override is gone.
            WriteFile(".probe", "x");
            ::chmod(".probe", 0);
            bool dropped = DropFileCapabilities();
            int probe = ::open(".probe", O_RDONLY);
            fs::remove(".probe");
            if (!dropped || probe >= 0) {
                report.skip = "cannot drop CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH here";
                return;
            }
            RecordingProgress progress;
            FoundImageList found = {"stale"};
            ExpectFailure(report, dir / "themes/out.thm", found, progress, "File access denied");
            if (c.lastStatus) {
                report.Expect(progress.statuses.back() == c.lastStatus,
                              "last status " + progress.statuses.back());
                report.Expect(found.size() == c.foundLeft,
                              "FoundImages holds " + std::to_string(found.size()));
            } else {
                report.Expect(progress.statuses.empty(), "the run went on without its log");
                report.Expect(ReadFile("Compile.Log") == "old log", "the log changed");
                report.Expect(!fs::exists("Images.tmp"), "the merge ran without a log");
            }
        });
    }
}

TEST(RealFaults, IndexFileShrinksWhileTheAssemblyCopiesIt) {
    // Images.Idx is measured when the assembly opens it and copied after the image data: cut
    // short in between, its copy reads beyond its end.
    ScratchDir dir;
    WriteFile("Theme.Dat", "A=a.bmp\r\nB=b.bmp\r\n");
    WriteFile("a.bmp", std::string(1000, 'a'));
    WriteFile("b.bmp", "b");
    WriteFile("out.thm", kPrevious);
    ActingProgress progress("Processing Index Data", [] { fs::resize_file("Images.Idx", 5); });
    FoundImageList found;
    Report report;
    ExpectFailure(report, dir / "out.thm", found, progress, "Read beyond end of file");
    EXPECT_EQ(report.problems.str(), "");
    EXPECT_EQ(progress.statuses.back(), "Processing Index Data");
}

TEST(RealFaults, MediaFileHoldingLessThanItsSizeSays) {
    // A kernel attribute file states 4096 bytes and holds a few: the copy reads beyond its end,
    // as when a media file shrinks while it is being copied.
    std::string attribute;
    for (const char* candidate :
         {"/sys/devices/system/cpu/online", "/sys/kernel/mm/ksm/run", "/sys/power/state"}) {
        struct stat st;
        if (::stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 64 &&
            ReadFile(candidate).size() < static_cast<size_t>(st.st_size)) {
            attribute = candidate;
            break;
        }
    }
    if (attribute.empty())
        GTEST_SKIP() << "no sysfs file here whose stated size exceeds its content";
    ScratchDir dir;
    WriteFile("Theme.Dat", "A=a.bmp\r\nK=kernel.bmp\r\n");
    WriteFile("a.bmp", "aaaa");
    fs::create_symlink(attribute, "kernel.bmp");
    WriteFile("out.thm", kPrevious);
    RecordingProgress progress;
    FoundImageList found;
    Report report;
    ExpectFailure(report, dir / "out.thm", found, progress, "Read beyond end of file");
    EXPECT_EQ(report.problems.str(), "") << attribute;
    EXPECT_EQ(found, FoundImageList{"K=kernel.bmp"});
    EXPECT_EQ(ReadFile("Images.tmp").substr(8, 8), Counted("aaaa"));
}

TEST(RealFaults, MediaFileThatShrinksBeforeItsMergeIsPackedAsItIsThen) {
    // A media file is measured when the merge opens it, so one cut short during the merge of an
    // earlier file is no error: its block holds what it holds then, and the offsets still agree.
    ScratchDir dir;
    WriteFile("Theme.Dat", "A=a.bmp\r\nB=b.bmp\r\nC=c.bmp\r\n");
    WriteFile("a.bmp", "aaaa");
    WriteFile("b.bmp", std::string(200000, 'b'));
    WriteFile("c.bmp", "cc");
    ActingProgress progress("2 Files remaining to Merge ", [] { fs::resize_file("b.bmp", 3); });
    FoundImageList found;
    RunCompile(dir / "out.thm", found, progress);
    EXPECT_EQ(ReadFile("out.thm"),
              HandMadeTheme({{"A=a.bmp", "aaaa"}, {"B=b.bmp", "bbb"}, {"C=c.bmp", "cc"}},
                            {"A=a.bmp", "B=b.bmp", "C=c.bmp"}));
}

// The refusal of a working file name that holds something the run did not make.
std::string Refused(const std::string& name, const std::string& why) {
    return "\"" + name + "\" in the working folder " + why +
           "; the compile run writes only files of its own there, so move it away and start again";
}

TEST(RealFaults, FifosUnderTheRunsNamesNeverBlock) {
    // Each FIFO has a writer, or a reader, that would let a blocking open through and then
    // never deliver: the run must refuse it or fail at once.
    struct Case {
        const char* name;
        bool holdOpen; // keep it open for reading and writing, with bytes waiting in it
        std::string text;
        const char* lastStatus;
    };
    // The run's own names are refused before anything is touched.
    const Case cases[] = {
        {"m.bmp", true, "File access denied", "1 Files remaining to Merge "},
        {"Theme.Dat", true, "File access denied", "Finding Image Files"},
        {"Compile.Log", false, Refused("Compile.Log", "is a FIFO"), nullptr},
        {"Images.Idx", false, Refused("Images.Idx", "is a FIFO"), nullptr},
        {"Images.tmp", false, Refused("Images.tmp", "is a FIFO"), nullptr},
        {"out.thm", true, "File access denied", "Processing Image Data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteFile("Theme.Dat", "A=a.bmp\r\nM=m.bmp\r\n");
        WriteFile("a.bmp", "aaaa");
        WriteFile("m.bmp", "mm");
        fs::remove(c.name);
        ASSERT_EQ(mkfifo(c.name, 0600), 0);
        InChild(
            [&](Report& report) {
                int held = -1;
                if (c.holdOpen) {
                    held = ::open(c.name, O_RDWR | O_NONBLOCK);
                    report.Expect(held >= 0 && write(held, "data", 4) == 4, "cannot feed the FIFO");
                }
                RecordingProgress progress;
                FoundImageList found;
                std::string output = dir / "out.thm";
                ExpectFailure(report, output, found, progress, c.text);
                if (c.lastStatus)
                    report.Expect(
                        !progress.statuses.empty() && progress.statuses.back() == c.lastStatus,
                        "last status " + (progress.statuses.empty() ? std::string("none")
                                                                    : progress.statuses.back()));
                if (held >= 0)
                    ::close(held);
            },
            10);
    }
}

} // namespace
