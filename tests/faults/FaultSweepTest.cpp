// SPDX-License-Identifier: MIT
// Fails every system call of a run in turn, for several kinds of failure, and checks after each
// failed run that it said why and lost nothing it must keep.

#include "CompileRun.h"
#include "FaultSeam.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using FaultSeam::Call;
using FaultSeam::Effect;
using FaultSeam::Fault;
using FaultSeam::Operation;
using testsupport::CompileFailure;
using testsupport::HandMadeTheme;
using testsupport::OpenDescriptorCount;
using testsupport::QuietProgress;
using testsupport::ReadFile;
using testsupport::RecordingProgress;
using testsupport::ScratchDir;
using testsupport::WriteFile;

std::string Click() {
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

// One line of the definition file, and the file it names.
struct FixtureLine {
    std::string text;
    enum Kind { kPlain, kFound, kMissing } kind;
    std::string path; // kFound: the file the fixture writes
    std::string content;
};

// Found and missing media, a file in a subfolder, one larger than the writer's buffer, an empty
// one, a name with a wildcard character (looked up in its folder's listing; the file has that
// very name), a line that names no media and an empty line.
const std::vector<FixtureLine>& Lines() {
    static const std::vector<FixtureLine> lines = {
        {"Back=back.bmp", FixtureLine::kFound, "back.bmp", "0123456789"},
        {"Click=sounds/click.wav", FixtureLine::kFound, "sounds/click.wav", Click()},
        {"Gone=gone.jpg", FixtureLine::kMissing, "", ""},
        {"Title=Plain text", FixtureLine::kPlain, "", ""},
        {"Logo=logo.GIF", FixtureLine::kFound, "logo.GIF", ""},
        {"Beep=sounds/be?p.wav", FixtureLine::kFound, "sounds/be?p.wav", "beep"},
        {"", FixtureLine::kPlain, "", ""},
    };
    return lines;
}

const std::string kGone = "Gone=gone.jpg";
const std::string kPrevious = "the previous theme, which no failed run may touch";
constexpr mode_t kPreviousMode = 0640;

// The media lines a run reports as not found: the missing one, and any whose lookup failed (a
// failed lookup is no error: the file counts as not found).
using Missing = std::set<std::string>;

bool IsFound(const FixtureLine& line, const Missing& missing) {
    return line.kind == FixtureLine::kFound && !missing.count(line.text);
}

std::vector<std::string> FoundLines(const Missing& missing = {kGone}) {
    std::vector<std::string> found;
    for (const FixtureLine& line : Lines())
        if (IsFound(line, missing))
            found.push_back(line.text);
    return found;
}

std::vector<std::string> NotFoundLines(const Missing& missing) {
    std::vector<std::string> notFound;
    for (const FixtureLine& line : Lines())
        if (line.kind != FixtureLine::kPlain && !IsFound(line, missing))
            notFound.push_back(line.text);
    return notFound;
}

std::string ExpectedLog(const Missing& missing = {kGone}) {
    std::string log;
    for (const FixtureLine& line : Lines()) {
        log += "\r\n+ Testing : " + line.text + "\r\n";
        if (line.kind == FixtureLine::kPlain)
            continue;
        log += "--+ Image or Sound File\r\n";
        log += IsFound(line, missing) ? "----+ Image Found\r\n"
                                      : "+++++ Image Not Found in Path: " + line.text + "\r\n";
    }
    return log;
}

std::string ExpectedTheme(const Missing& missing = {kGone}) {
    testsupport::PackedFiles packed;
    std::vector<std::string> texts;
    for (const FixtureLine& line : Lines()) {
        if (IsFound(line, missing))
            packed.emplace_back(line.text, line.content);
        texts.push_back(line.text);
    }
    return HandMadeTheme(packed, texts);
}

std::vector<std::string> ExpectedStatuses(const Missing& missing = {kGone}) {
    std::vector<std::string> statuses = {"Finding Image Files", "Creating Temporary Files"};
    for (size_t left = FoundLines(missing).size(); left-- > 0;)
        statuses.push_back(std::to_string(left) + " Files remaining to Merge ");
    for (const char* status :
         {"Processing Image Data", "Processing Index Data", "Processing Theme.Dat", "DONE"})
        statuses.push_back(status);
    return statuses;
}

// Compares file contents without printing them: the theme holds 200 kB.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected)
        return testing::AssertionSuccess();
    size_t at =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first -
        actual.begin();
    return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, first difference at offset " << at;
}

template <typename Sequence> bool IsPrefix(const Sequence& part, const Sequence& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A fresh working folder with the fixture and a previous theme in its own folder.
struct Fixture {
    ScratchDir dir;
    std::string output = dir / "themes/out.thm";

    // With `throughLink`, the run is given a link in the working folder that leads to the theme.
    explicit Fixture(bool throughLink = false) {
        std::string definition;
        fs::create_directory("sounds");
        for (const FixtureLine& line : Lines()) {
            definition += line.text + "\r\n";
            if (line.kind == FixtureLine::kFound)
                WriteFile(line.path, line.content);
        }
        WriteFile("Theme.Dat", definition);
        fs::create_directory("themes");
        WriteFile(output, kPrevious);
        ::chmod(output.c_str(), kPreviousMode);
        if (throughLink) {
            fs::create_symlink("themes/out.thm", "link.thm");
            output = dir / "link.thm";
        }
    }
};

// Whether `call` gave a descriptor: an open, or the listing of a folder.
bool Opens(const Call& call) {
    return (call.operation == Operation::Open || call.operation == Operation::Opendir) &&
           call.result >= 0;
}

bool Closes(const Call& call) {
    return call.operation == Operation::Close || call.operation == Operation::Closedir;
}

// What the seam saw of one run.
struct Record {
    std::vector<Call> calls;

    std::string PathOf(size_t index) const {
        int fd = calls[index].fd;
        for (size_t i = index + 1; i-- > 0;)
            if (Opens(calls[i]) && calls[i].result == fd)
                return calls[i].path;
        return "?";
    }
    // The flags of the open that gave the descriptor of call `index`.
    int FlagsOf(size_t index) const {
        int fd = calls[index].fd;
        for (size_t i = index + 1; i-- > 0;)
            if (calls[i].operation == Operation::Open && calls[i].result == fd)
                return calls[i].flags;
        return 0;
    }
    // Whether anything was written through the descriptor of call `index` since it was opened.
    bool WroteThrough(size_t index) const {
        int fd = calls[index].fd;
        for (size_t i = index; i-- > 0;) {
            if (Opens(calls[i]) && calls[i].result == fd)
                return false;
            bool writes = calls[i].operation == Operation::Write ||
                          calls[i].operation == Operation::Ftruncate ||
                          calls[i].operation == Operation::CopyFileRange;
            if (writes && (calls[i].fd == fd || calls[i].target == fd))
                return true;
        }
        return false;
    }
    std::string Describe(size_t index) const {
        const Call& call = calls[index];
        std::string text = "call " + std::to_string(index + 1) + ": " +
                           FaultSeam::OperationName(call.operation) + " ";
        return text + (call.path.empty() ? PathOf(index) : call.path);
    }
    // The bytes that writes to the file opened as `path` really wrote, in order.
    std::string Written(const std::string& path) const {
        std::string bytes;
        int fd = -1;
        for (const Call& call : calls) {
            if (call.operation == Operation::Open && call.path == path && call.result >= 0)
                fd = static_cast<int>(call.result);
            else if (call.operation == Operation::Close && call.fd == fd)
                fd = -1;
            else if (call.operation == Operation::Write && call.fd == fd && fd >= 0)
                bytes += call.bytes;
        }
        return bytes;
    }
    // Descriptors opened through the seam and never closed.
    std::vector<std::string> Unclosed() const {
        std::map<int, std::string> open;
        for (const Call& call : calls) {
            if (Opens(call))
                open[static_cast<int>(call.result)] = call.path;
            else if (Closes(call))
                open.erase(call.fd);
        }
        std::vector<std::string> paths;
        for (const auto& [fd, path] : open)
            paths.push_back(path);
        return paths;
    }

    // The media lines whose lookup took an injected fault: an lstat of the line's path, or the
    // listing of a folder, which only the line with a wildcard character reads.
    Missing FailedLookups() const {
        Missing lines;
        for (const Call& call : calls) {
            if (!call.injected || call.error == 0)
                continue;
            bool listing =
                call.operation == Operation::Opendir || call.operation == Operation::Readdir;
            for (const FixtureLine& line : Lines()) {
                bool wildcard = line.path.find('?') != std::string::npos;
                if (line.kind == FixtureLine::kFound &&
                    ((call.operation == Operation::Lstat && call.path == line.path) ||
                     (listing && wildcard)))
                    lines.insert(line.text);
            }
        }
        return lines;
    }
};

// The lines a run reported as not found, which must be the missing one and lines whose lookup
// failed.
Missing ReportedMissing(const Record& record, const RecordingProgress& progress,
                        const std::string& where) {
    Missing missing(progress.notFound.begin(), progress.notFound.end());
    const Missing failed = record.FailedLookups();
    for (const std::string& line : missing)
        EXPECT_TRUE(line == kGone || failed.count(line)) << where << ": " << line << " not found";
    missing.insert(kGone);
    return missing;
}

bool IsProbe(Operation operation) {
    return operation == Operation::Stat || operation == Operation::Lstat ||
           operation == Operation::Readlink;
}

struct SweepCase {
    const char* name;
    Effect effect;
    int error;
    bool fromThenOn;
    bool noKernelCopy; // copy_file_range refused as across file systems: the read/write copy
    const char* text;
    bool noUnnamedFile = false; // O_TMPFILE refused as by a file system without it
    bool throughLink = false;   // the theme named by a symbolic link, which the run resolves
    // Every media file changed within a clock tick of its copy: copied and read again to be
    // compared by content.
    bool comparingContent = false;
};

const SweepCase kSweeps[] = {
    {"EIO", Effect::Error, EIO, false, false, "I/O error 5"},
    {"ENOSPC", Effect::Error, ENOSPC, false, false, "Disk full"},
    {"EACCES", Effect::Error, EACCES, false, false, "File access denied"},
    {"EMFILE", Effect::Error, EMFILE, false, false, "Too many open files"},
    {"ShortRead", Effect::ShortRead, 0, false, false, "Read beyond end of file"},
    {"ShortWrite", Effect::ShortWrite, 0, false, false, "Disk full"},
    {"ZeroWrite", Effect::ZeroWrite, 0, false, false, "Disk full"},
    {"EIOFromThenOn", Effect::Error, EIO, true, false, "I/O error 5"},
    {"EIOWithoutKernelCopy", Effect::Error, EIO, false, true, "I/O error 5"},
    {"ShortReadWithoutKernelCopy", Effect::ShortRead, 0, false, true, "Read beyond end of file"},
    {"ShortWriteWithoutKernelCopy", Effect::ShortWrite, 0, false, true, "Disk full"},
    {"ZeroWriteWithoutKernelCopy", Effect::ZeroWrite, 0, false, true, "Disk full"},
    {"EIOWithoutUnnamedFile", Effect::Error, EIO, false, false, "I/O error 5", true},
    {"ENOSPCWithoutUnnamedFile", Effect::Error, ENOSPC, false, false, "Disk full", true},
    {"EIOThroughALink", Effect::Error, EIO, false, false, "I/O error 5", false, true},
    {"EIOComparingContent", Effect::Error, EIO, false, false, "I/O error 5", false, false, true},
    {"ShortReadComparingContent", Effect::ShortRead, 0, false, false, "Read beyond end of file",
     false, false, true},
};

class FaultSweep : public testing::TestWithParam<SweepCase> {};

// Runs the fixture's compile with the faults armed, and takes what the seam saw of it.
std::optional<FileError> RecordedRun(const Fixture& fx, FoundImageList& found,
                                     RecordingProgress& progress, Record& record) {
    std::optional<FileError> error = CompileFailure(fx.output, found, progress);
    record.calls = FaultSeam::Calls();
    return error;
}

// Every open of an unnamed file refused, as a file system without them does.
Fault NoUnnamedFiles() {
    Fault fault{Effect::Error, EOPNOTSUPP, 1, true, true, Operation::Open};
    fault.withFlags = O_TMPFILE;
    return fault;
}

// A run that ended normally must have given the exact files, for the media it did not find.
void CheckSuccess(const Fixture& fx, const Record& record, const FoundImageList& found,
                  const RecordingProgress& progress, const std::string& where,
                  const Missing& missing = {kGone}) {
    EXPECT_TRUE(SameBytes(ReadFile(fx.output), ExpectedTheme(missing))) << where;
    EXPECT_EQ(fs::status(fx.output).permissions(), fs::perms(kPreviousMode)) << where;
    EXPECT_EQ(ReadFile("Compile.Log"), ExpectedLog(missing)) << where;
    EXPECT_EQ(record.Written("Compile.Log"), ExpectedLog(missing)) << where;
    EXPECT_EQ(Entries("themes"), std::set<std::string>{"out.thm"}) << where;
    if (fs::path(fx.output).filename() == "link.thm") {
        EXPECT_TRUE(fs::is_symlink(fx.output)) << where;
    }
    EXPECT_TRUE(found.empty()) << where;
    EXPECT_EQ(progress.statuses, ExpectedStatuses(missing)) << where;
    EXPECT_EQ(progress.converted, FoundLines(missing)) << where;
    EXPECT_EQ(progress.notFound, NotFoundLines(missing)) << where;
    EXPECT_TRUE(record.Unclosed().empty()) << where;
}

TEST_P(FaultSweep, EveryCallFailsInTurnAndNothingIsLost) {
    const SweepCase& sweep = GetParam();
    // A write that takes part of what was asked is no full disk, nor a read that gives part of
    // it the end of the file: the rest goes in the next call, and the run gives the exact theme.
    // Only a call asked for one byte, cut to none, fails.
    const bool absorbed = sweep.effect == Effect::ShortWrite || sweep.effect == Effect::ShortRead;
    const std::set<std::string> workingNames = {"Theme.Dat",  "back.bmp",  "sounds",
                                                "logo.GIF",   "themes",    "Compile.Log",
                                                "Images.tmp", "Images.Idx"};
    std::string referenceImages, referenceIndex;
    {
        Fixture reference;
        FoundImageList none;
        QuietProgress quiet;
        RunCompile(reference.output, none, quiet);
        referenceImages = ReadFile("Images.tmp");
        referenceIndex = ReadFile("Images.Idx");
        ASSERT_TRUE(SameBytes(referenceImages.substr(8),
                              ExpectedTheme().substr(8, referenceImages.size() - 8)));
    }
    std::map<std::string, int> failedByOperation;
    long failedRuns = 0, survivedRuns = 0;

    for (long n = 1;; ++n) {
        Fixture fx(sweep.throughLink);
        RecordingProgress progress;
        FoundImageList found = {"stale line from an earlier run"};
        int descriptors = OpenDescriptorCount();

        FaultSeam::Reset();
        if (sweep.comparingContent)
            FaultSeam::SetClock(0);
        if (sweep.noKernelCopy) {
            Fault exdev{Effect::Error, EXDEV, 1, true, true, Operation::CopyFileRange};
            FaultSeam::Arm(exdev);
        }
        if (sweep.noUnnamedFile)
            FaultSeam::Arm(NoUnnamedFiles());
        int armed = FaultSeam::Arm(Fault{sweep.effect, sweep.error, n, sweep.fromThenOn});
        Record record;
        std::optional<FileError> error = RecordedRun(fx, found, progress, record);
        long hits = FaultSeam::Hits(armed);
        FaultSeam::Reset();

        auto first = std::find_if(record.calls.begin(), record.calls.end(),
                                  [&](const Call& c) { return c.armed == armed; });
        std::string where = std::string(sweep.name) + " at call " + std::to_string(n) +
                            (first != record.calls.end()
                                 ? " (" + record.Describe(first - record.calls.begin()) + ")"
                                 : "");
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << where;
        EXPECT_EQ(record.Unclosed(), std::vector<std::string>{}) << where;

        if (hits == 0) {
            // The fault lies beyond the last call: the clean run ends the sweep.
            ASSERT_FALSE(error) << where << ": " << error->Text();
            CheckSuccess(fx, record, found, progress, where);
            std::printf("[ sweep    ] %s: %ld of the %zu calls of a run could take the fault and "
                        "took it in turn: %ld runs failed and were checked, %ld absorbed it and "
                        "gave the exact theme\n",
                        sweep.name, n - 1, record.calls.size(), failedRuns, survivedRuns);
            for (const auto& [operation, count] : failedByOperation)
                std::printf("[ sweep    ]   %s failed %d times\n", operation.c_str(), count);
            EXPECT_GT(absorbed ? survivedRuns : failedRuns, 0);
            break;
        }
        ASSERT_LT(n, 10000) << "the sweep does not end";
        const Missing missing = ReportedMissing(record, progress, where);
        if (!error) {
            // A short read of the definition text or a short kernel copy is no failure: the
            // reader reads on and the copy goes on. A failed look at a name before the run
            // touches it is none either: the run checks each file again when it opens it. A
            // failed lookup of a media file only makes it not found. Nor is the failed close
            // of a folder, which holds no data, of a folder's listing, or of the descriptor
            // that only held the working folder's lock, through which nothing was written.
            size_t at = static_cast<size_t>(first - record.calls.begin());
            bool probe =
                first != record.calls.end() &&
                (IsProbe(first->operation) || first->operation == Operation::Opendir ||
                 first->operation == Operation::Readdir ||
                 first->operation == Operation::Closedir ||
                 // Without the handler that removes a named temporary file on a
                 // signal, a signal would leave it behind; the run loses nothing.
                 first->operation == Operation::Sigaction ||
                 // Without the clock, a media file is compared by its content after the
                 // copy, as one changed within a clock tick is.
                 first->operation == Operation::ClockGettime ||
                 // A theme's folder that refuses a new file: the theme is put together
                 // in the working folder and written in place.
                 (first->operation == Operation::Open && first->error == EACCES &&
                  (first->flags & O_CREAT) == 0 && (first->flags & O_TMPFILE) == O_TMPFILE &&
                  first->path.find("themes") != std::string::npos) ||
                 (first->operation == Operation::Close &&
                  ((record.FlagsOf(at) & O_DIRECTORY) || !record.WroteThrough(at))));
            EXPECT_TRUE(sweep.effect != Effect::Error || probe)
                << where << ": the run swallowed the fault";
            CheckSuccess(fx, record, found, progress, where, missing);
            ++survivedRuns;
            continue;
        }
        ++failedRuns;
        ++failedByOperation[FaultSeam::OperationName(first->operation)];
        if (absorbed) {
            EXPECT_EQ(first->asked, 1u) << where << ": a short call ended the run";
        }

        EXPECT_EQ(error->Text(), sweep.text) << where;
        EXPECT_TRUE(SameBytes(ReadFile(fx.output), kPrevious)) << where;
        EXPECT_EQ(fs::status(fx.output).permissions(), fs::perms(kPreviousMode)) << where;

        // A temporary file may stay only when its removal itself was made to fail.
        for (const std::string& name : Entries("themes")) {
            if (name == "out.thm")
                continue;
            bool unlinkFailed = std::any_of(record.calls.begin(), record.calls.end(), [&](auto& c) {
                return c.operation == Operation::Unlink && c.injected &&
                       fs::path(c.path).filename() == name;
            });
            EXPECT_TRUE(unlinkFailed) << where << ": left behind " << name;
        }
        for (const std::string& name : Entries("."))
            EXPECT_TRUE(workingNames.count(name) || (sweep.throughLink && name == "link.thm"))
                << where << ": left behind " << name;

        // The log holds what reached it: every write that succeeded and nothing else.
        std::string log = fs::exists("Compile.Log") ? ReadFile("Compile.Log") : "";
        EXPECT_EQ(log, record.Written("Compile.Log")) << where;
        EXPECT_TRUE(IsPrefix(log, ExpectedLog(missing))) << where << ": " << log;
        bool scanDone = std::count(progress.statuses.begin(), progress.statuses.end(),
                                   "Creating Temporary Files") > 0;
        if (scanDone) {
            EXPECT_EQ(log, ExpectedLog(missing)) << where;
        }

        EXPECT_TRUE(IsPrefix(progress.statuses, ExpectedStatuses(missing))) << where;
        EXPECT_EQ(std::count(progress.statuses.begin(), progress.statuses.end(), "DONE"), 0)
            << where;
        EXPECT_TRUE(IsPrefix(progress.converted, FoundLines(missing))) << where;
        EXPECT_TRUE(IsPrefix(progress.notFound, NotFoundLines(missing))) << where;
        // FoundImages keeps exactly the found lines whose merge did not finish; a run that could
        // not create its log never reached the scan that empties it.
        if (progress.statuses.empty()) {
            EXPECT_EQ(found, FoundImageList{"stale line from an earlier run"}) << where;
            continue;
        }
        auto merged = static_cast<size_t>(
            std::count_if(progress.statuses.begin(), progress.statuses.end(), [](auto& s) {
                return s.find(" Files remaining to Merge ") != std::string::npos;
            }));
        ASSERT_LE(merged, progress.converted.size()) << where;
        EXPECT_EQ(found,
                  FoundImageList(progress.converted.begin() + merged, progress.converted.end()))
            << where;

        // Intermediate files hold a beginning of what a whole run writes, never other bytes;
        // after a failed lookup, of a run that packs less than the reference run.
        if (missing == Missing{kGone} && fs::exists("Images.tmp")) {
            EXPECT_TRUE(IsPrefix(ReadFile("Images.tmp"), referenceImages)) << where;
        }
        if (missing == Missing{kGone} && fs::exists("Images.Idx")) {
            EXPECT_TRUE(IsPrefix(ReadFile("Images.Idx"), referenceIndex)) << where;
        }

        if (testing::Test::HasFailure())
            break; // one failing call is enough to read; the rest would repeat it
    }
}

TEST(UnnamedThemeFile, WithoutUnnamedFilesANamedOneIsUsedAndRemoved) {
    // With unnamed files the theme has no name until it is complete; without them, a hidden
    // named file beside the target takes its place, and a failed run removes it.
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed file" : "named file");
        for (bool fail : {false, true}) {
            Fixture fx;
            RecordingProgress progress;
            FoundImageList found;
            FaultSeam::Reset();
            if (!unnamed)
                FaultSeam::Arm(NoUnnamedFiles());
            if (fail) {
                // The rename over the target fails: the run has named its file by then.
                FaultSeam::Arm(Fault{Effect::Error, EIO, 1, false, true, Operation::Rename});
            }
            Record record;
            std::optional<FileError> error = RecordedRun(fx, found, progress, record);
            FaultSeam::Reset();
            auto opens = [&](int flags) {
                return std::count_if(record.calls.begin(), record.calls.end(), [&](auto& c) {
                    return c.operation == Operation::Open && c.result >= 0 &&
                           (c.flags & flags) == flags && c.path.find("themes") != std::string::npos;
                });
            };
            EXPECT_EQ(opens(O_TMPFILE), unnamed ? 1 : 0);
            EXPECT_EQ(opens(O_CREAT | O_EXCL), unnamed ? 0 : 1);
            if (fail) {
                ASSERT_TRUE(error);
                EXPECT_EQ(error->Text(), "I/O error 5");
                EXPECT_EQ(error->Operation(), "rename");
                EXPECT_TRUE(SameBytes(ReadFile(fx.output), kPrevious));
            } else {
                ASSERT_FALSE(error) << error->Text();
                CheckSuccess(fx, record, found, progress, "");
            }
            EXPECT_EQ(Entries("themes"), std::set<std::string>{"out.thm"});
        }
    }
}

TEST(UnnamedThemeFile, TheNewThemeIsSyncedAfterItsLastWriteAndBeforeTheRename) {
    // A crash right after the rename must find the whole new theme under the old one's name.
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed file" : "named file");
        Fixture fx;
        RecordingProgress progress;
        FoundImageList found;
        FaultSeam::Reset();
        if (!unnamed)
            FaultSeam::Arm(NoUnnamedFiles());
        Record record;
        std::optional<FileError> error = RecordedRun(fx, found, progress, record);
        FaultSeam::Reset();
        ASSERT_FALSE(error) << error->Text();
        CheckSuccess(fx, record, found, progress, "");
        // The new theme's descriptor, from its open in the theme's folder until its close.
        int theme = -1;
        std::optional<size_t> lastWrite, sync, rename;
        for (size_t i = 0; i < record.calls.size(); ++i) {
            const Call& call = record.calls[i];
            if (call.operation == Operation::Rename && call.result == 0 &&
                call.path.find("themes") != std::string::npos)
                rename = i;
            const bool newFile = (call.flags & O_TMPFILE) == O_TMPFILE ||
                                 (call.flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
            if (call.operation == Operation::Open && call.result >= 0 && newFile &&
                call.path.find("themes") != std::string::npos)
                theme = static_cast<int>(call.result);
            else if (call.operation == Operation::Close && call.fd == theme)
                theme = -1;
            else if (theme < 0)
                continue;
            else if ((call.operation == Operation::Write ||
                      call.operation == Operation::CopyFileRange) &&
                     (call.fd == theme || call.target == theme))
                lastWrite = i;
            else if (call.operation == Operation::Fsync && call.fd == theme)
                sync = i;
        }
        ASSERT_TRUE(lastWrite);
        ASSERT_TRUE(rename) << "the theme was not renamed over the previous one";
        ASSERT_TRUE(sync) << "the new theme was never synced";
        EXPECT_LT(*lastWrite, *sync) << record.Describe(*lastWrite) << " after the sync";
        EXPECT_LT(*sync, *rename);
    }
}

TEST(UnnamedThemeFile, AFileSystemWithoutOwnersOrModesStillReplacesTheTheme) {
    // FAT through FUSE: no unnamed files, and fchmod and fchown are not implemented.
    struct Case {
        const char* name;
        Operation operation;
        int error;
    };
    const Case cases[] = {
        {"fchmod ENOSYS", Operation::Fchmod, ENOSYS},
        {"fchmod EOPNOTSUPP", Operation::Fchmod, EOPNOTSUPP},
        {"fchown ENOSYS", Operation::Fchown, ENOSYS},
        {"fchown EOPNOTSUPP", Operation::Fchown, EOPNOTSUPP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        // The owner is only given where it differs from the new file's.
        if (c.operation == Operation::Fchown && ::chown(fx.output.c_str(), 65534, 65534) != 0)
            GTEST_SKIP() << "only root may give the previous theme to another user";
        RecordingProgress progress;
        FoundImageList found;
        FaultSeam::Reset();
        FaultSeam::Arm(NoUnnamedFiles());
        int armed = FaultSeam::Arm(Fault{Effect::Error, c.error, 1, true, true, c.operation});
        Record record;
        std::optional<FileError> error = RecordedRun(fx, found, progress, record);
        long hits = FaultSeam::Hits(armed);
        FaultSeam::Reset();
        ASSERT_FALSE(error) << error->Text() << " (" << error->Operation() << ")";
        EXPECT_EQ(hits, 1);
        EXPECT_TRUE(SameBytes(ReadFile(fx.output), ExpectedTheme()));
        EXPECT_EQ(progress.statuses.back(), "DONE");
        EXPECT_EQ(Entries("themes"), std::set<std::string>{"out.thm"});
    }
}

// The number, among the calls of `operation`, of the first one on the previous theme's own
// descriptor (opened for writing in place, not created), in a clean run of `fx`.
long FirstCallOnThePreviousTheme(const Fixture& fx, Operation operation, bool unnamed) {
    FoundImageList found;
    RecordingProgress progress;
    FaultSeam::Reset();
    if (!unnamed)
        FaultSeam::Arm(NoUnnamedFiles());
    Record record;
    std::optional<FileError> error = RecordedRun(fx, found, progress, record);
    FaultSeam::Reset();
    EXPECT_FALSE(error) << error->Text();
    int previous = -1;
    long count = 0;
    for (const Call& call : record.calls) {
        if (call.operation == Operation::Open && call.path == fx.output && call.result >= 0 &&
            !(call.flags & O_CREAT))
            previous = static_cast<int>(call.result);
        else if (call.operation == Operation::Close && call.fd == previous)
            previous = -1;
        if (call.operation != operation)
            continue;
        ++count;
        if (previous >= 0 && call.fd == previous)
            return count;
    }
    return 0;
}

TEST(UnnamedThemeFile, AFailureWhileWritingInPlaceLeavesTheCompleteNewTheme) {
    // A theme with another hard link is written over in place once the new one is complete.
    for (Operation operation : {Operation::Write, Operation::Ftruncate, Operation::Fsync}) {
        for (bool unnamed : {true, false}) {
            SCOPED_TRACE(std::string(FaultSeam::OperationName(operation)) +
                         (unnamed ? ", unnamed file" : ", named file"));
            long at;
            {
                Fixture reference;
                fs::create_hard_link(reference.output, "themes/link.thm");
                at = FirstCallOnThePreviousTheme(reference, operation, unnamed);
                ASSERT_GT(at, 0) << "the theme was not written in place";
                EXPECT_TRUE(SameBytes(ReadFile("themes/link.thm"), ExpectedTheme()));
            }
            Fixture fx;
            fs::create_hard_link(fx.output, "themes/link.thm");
            RecordingProgress progress;
            FoundImageList found;
            FaultSeam::Reset();
            if (!unnamed)
                FaultSeam::Arm(NoUnnamedFiles());
            FaultSeam::Arm(Fault{Effect::Error, ENOSPC, at, false, true, operation});
            Record record;
            std::optional<FileError> error = RecordedRun(fx, found, progress, record);
            FaultSeam::Reset();
            ASSERT_TRUE(error);
            const std::string lead = "Disk full while the theme file was written over in place; "
                                     "the complete new theme file was left as \"";
            ASSERT_EQ(error->Text().substr(0, lead.size()), lead) << error->Text();
            std::string left = error->Text().substr(lead.size());
            ASSERT_FALSE(left.empty());
            left.pop_back();
            EXPECT_EQ(fs::path(left).parent_path(), fs::path(fx.output).parent_path());
            EXPECT_TRUE(SameBytes(ReadFile(left), ExpectedTheme()));
            EXPECT_EQ(Entries("themes"),
                      (std::set<std::string>{"out.thm", "link.thm", fs::path(left).filename()}));
            EXPECT_TRUE(record.Unclosed().empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultSweep, testing::ValuesIn(kSweeps),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
