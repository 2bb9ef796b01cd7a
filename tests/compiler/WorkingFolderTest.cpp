// SPDX-License-Identifier: MIT
// A working folder the run did not make: links, other files and media under the run's own names,
// two runs at once, and an output name that cannot be resolved.

#include "ChildProcess.h"
#include "CompileRun.h"
#include "Progress.h"
#include "TestSupport.h"
#include "ThemeTool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::Child;
using testsupport::ChildOutcome;
using testsupport::CompileFailure;
using testsupport::HandMadeTheme;
using testsupport::QuietProgress;
using testsupport::ReadFile;
using testsupport::RecordingProgress;
using testsupport::RunInChild;
using testsupport::ScratchDir;
using testsupport::WriteFile;

const std::string kDefinition = "Back=back.bmp\r\nGone=gone.wav\r\n";
const std::string kBack = "0123456789";
const std::string kVictim = "bytes of a file outside the working folder";
const std::string kPrevious = "the previous theme";

std::string Refused(const std::string& name, const std::string& why) {
    return "\"" + name + "\" in the working folder " + why +
           "; the compile run writes only files of its own there, so move it away and start again";
}

// Every entry under `folder`, with the bytes of each regular file and the kind of the others.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = fs::relative(entry.path(), folder).string();
        auto status = entry.symlink_status();
        if (fs::is_symlink(status))
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (fs::is_regular_file(status))
            entries[name] = ReadFile(entry.path().string());
        else if (fs::is_directory(status))
            entries[name] = "folder";
        else
            entries[name] = "other";
    }
    return entries;
}

struct Plant {
    const char* kind;
    std::function<void(const std::string& name)> make;
    const char* why; // the refusal of a working file name
};

const Plant kPlants[] = {
    {"symbolic link to a file outside",
     [](const std::string& name) { fs::create_symlink("elsewhere/victim", name); },
     "is a symbolic link"},
    {"dangling symbolic link",
     [](const std::string& name) { fs::create_symlink("elsewhere/new", name); },
     "is a symbolic link"},
    {"symbolic link to Theme.Dat",
     [](const std::string& name) { fs::create_symlink("Theme.Dat", name); }, "is a symbolic link"},
    {"symbolic link to a media file",
     [](const std::string& name) { fs::create_symlink("back.bmp", name); }, "is a symbolic link"},
    {"hard link to Theme.Dat",
     [](const std::string& name) { fs::create_hard_link("Theme.Dat", name); },
     "is the definition file \"Theme.Dat\" under another name"},
    {"hard link to a media file",
     [](const std::string& name) { fs::create_hard_link("back.bmp", name); },
     "has other names (hard links), whose content it would overwrite"},
    {"FIFO", [](const std::string& name) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); },
     "is a FIFO"},
    {"folder",
     [](const std::string& name) {
         fs::create_directory(name);
         WriteFile(name + "/inside", "x");
     },
     "is a folder"},
};

struct Fixture {
    ScratchDir dir;
    Fixture() {
        WriteFile("Theme.Dat", kDefinition);
        WriteFile("back.bmp", kBack);
        fs::create_directory("elsewhere");
        WriteFile("elsewhere/victim", kVictim);
    }
};

TEST(WorkingFiles, AnythingButTheRunsOwnFileUnderItsNamesIsRefusedBeforeAnythingIsTouched) {
    for (const char* name : {"Compile.Log", "Images.tmp", "Images.Idx"}) {
        for (const Plant& plant : kPlants) {
            SCOPED_TRACE(std::string(name) + " as " + plant.kind);
            Fixture fx;
            WriteFile("out.thm", kPrevious);
            plant.make(name);
            auto before = Snapshot(fx.dir.Path());
            RecordingProgress progress;
            FoundImageList found = {"kept"};
            std::optional<FileError> error = CompileFailure("out.thm", found, progress);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->Kind(), FileErrorKind::WorkingFileTaken);
            EXPECT_EQ(error->Text(), Refused(name, plant.why));
            EXPECT_EQ(error->Path(), name);
            // Nothing created, emptied or written through a link.
            EXPECT_EQ(Snapshot(fx.dir.Path()), before);
            EXPECT_TRUE(progress.statuses.empty());
            EXPECT_EQ(found, FoundImageList{"kept"});
        }
    }
}

TEST(WorkingFiles, TheThemeFileIsNeverTheDefinitionOrAMediaFile) {
    // The theme is the user's choice: a link to a file elsewhere is written through, but never
    // one that is the definition file or a media file the run packs.
    struct Case {
        const char* kind;
        std::function<void()> make;
        std::string output;
        std::string text; // empty: the run succeeds and writes through the link
        const char* lastStatus;
    };
    const std::string mediaClash =
        "it is the media file of the line \"Back=back.bmp\", which the compile run packs";
    const std::string ownClash = "\" of the working folder: the compile run itself uses that file";
    const Case cases[] = {
        {"symbolic link to a file outside",
         [] { fs::create_symlink("elsewhere/victim", "theme.thm"); }, "theme.thm", "", "DONE"},
        {"symbolic link to Theme.Dat", [] { fs::create_symlink("Theme.Dat", "theme.thm"); },
         "theme.thm", "The theme file cannot be saved as \"Theme.Dat" + ownClash, nullptr},
        {"symbolic link to a media file", [] { fs::create_symlink("back.bmp", "theme.thm"); },
         "theme.thm", "The theme file cannot be saved as \"theme.thm\": " + mediaClash,
         "Finding Image Files"},
        {"the media file itself", [] {}, "back.bmp",
         "The theme file cannot be saved as \"back.bmp\": " + mediaClash, "Finding Image Files"},
        {"media file through a folder link",
         [] { fs::create_directory_symlink("..", "elsewhere/here"); }, "elsewhere/here/back.bmp",
         "The theme file cannot be saved as \"elsewhere/here/back.bmp\": " + mediaClash,
         "Finding Image Files"},
        {"hard link to Theme.Dat", [] { fs::create_hard_link("Theme.Dat", "theme.thm"); },
         "theme.thm", "The theme file cannot be saved as \"Theme.Dat" + ownClash, nullptr},
        {"hard link to a media file", [] { fs::create_hard_link("back.bmp", "theme.thm"); },
         "theme.thm", "The theme file cannot be saved as \"theme.thm\": " + mediaClash,
         "Finding Image Files"},
        {"FIFO", [] { ASSERT_EQ(mkfifo("theme.thm", 0600), 0); }, "theme.thm", "File access denied",
         "Processing Image Data"},
        {"folder", [] { fs::create_directory("theme.thm"); }, "theme.thm", "File access denied",
         "Processing Image Data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Fixture fx;
        c.make();
        auto before = Snapshot(fx.dir.Path());
        RecordingProgress progress;
        FoundImageList found;
        std::optional<FileError> error = CompileFailure(c.output, found, progress);
        auto after = Snapshot(fx.dir.Path());
        if (c.text.empty()) {
            ASSERT_FALSE(error) << error->Text();
            EXPECT_NE(ReadFile("elsewhere/victim"), kVictim);
            EXPECT_TRUE(fs::is_symlink("theme.thm"));
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Text(), c.text);
        EXPECT_EQ(ReadFile("Theme.Dat"), kDefinition);
        EXPECT_EQ(ReadFile("back.bmp"), kBack);
        EXPECT_EQ(ReadFile("elsewhere/victim"), kVictim);
        // Only the run's own files may have appeared, and only as far as the run got.
        for (const auto& [name, content] : after) {
            if (!before.count(name)) {
                EXPECT_TRUE(name == "Compile.Log" || name == "Images.tmp" || name == "Images.Idx")
                    << "created " << name;
            }
        }
        for (const auto& [name, content] : before)
            EXPECT_EQ(after[name], content) << name;
        if (!c.lastStatus) {
            EXPECT_TRUE(progress.statuses.empty());
            EXPECT_FALSE(fs::exists("Compile.Log"));
        } else {
            EXPECT_EQ(progress.statuses.back(), c.lastStatus);
        }
        if (std::string(c.lastStatus ? c.lastStatus : "") == "Finding Image Files") {
            // Refused after the scan and before the merge wrote anything.
            EXPECT_FALSE(fs::exists("Images.tmp"));
            EXPECT_FALSE(fs::exists("Images.Idx"));
            EXPECT_EQ(found, FoundImageList{"Back=back.bmp"});
        }
    }
}

TEST(WorkingFiles, AMediaLineNamingAWorkingFileIsRefusedBeforeTheMerge) {
    for (const char* name : {"Compile.Log", "Images.tmp", "Images.Idx"}) {
        SCOPED_TRACE(name);
        Fixture fx;
        // A line is a media line by a media extension anywhere after a full stop.
        std::string line = std::string("Own.bmp=") + name;
        WriteFile("Theme.Dat", "Back=back.bmp\r\n" + line + "\r\n");
        WriteFile("Images.tmp", "from an earlier run");
        WriteFile("Images.Idx", "from an earlier run too");
        WriteFile("out.thm", kPrevious);
        RecordingProgress progress;
        FoundImageList found;
        std::optional<FileError> error = CompileFailure("out.thm", found, progress);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Text(), "\"" + std::string(name) +
                                     "\" in the working folder cannot be written: it is the "
                                     "media file of the line \"" +
                                     line + "\", which the compile run packs");
        EXPECT_EQ(ReadFile("Images.tmp"), "from an earlier run");
        EXPECT_EQ(ReadFile("out.thm"), kPrevious);
        EXPECT_EQ(progress.statuses.back(), "Finding Image Files");
    }
}

TEST(WorkingFiles, ALinkSwappedInAfterTheCheckIsNotFollowed) {
    // The names are checked when the run starts; a link planted while the scan hands back to the
    // window must still be refused where the merge opens the file.
    for (const char* name : {"Images.tmp", "Images.Idx"}) {
        SCOPED_TRACE(name);
        Fixture fx;
        WriteFile("out.thm", kPrevious);
        struct Swapper : RecordingProgress {
            std::string name;
            void ProcessMessages() override {
                RecordingProgress::ProcessMessages();
                if (!fs::is_symlink(name))
                    fs::create_symlink("elsewhere/victim", name);
            }
        } progress;
        progress.name = name;
        FoundImageList found;
        std::optional<FileError> error = CompileFailure("out.thm", found, progress);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Text(), Refused(name, "is a symbolic link"));
        EXPECT_EQ(ReadFile("elsewhere/victim"), kVictim);
        EXPECT_EQ(ReadFile("out.thm"), kPrevious);
    }
}

TEST(WorkingFiles, AFifoSwappedInAfterTheCheckIsRefusedAsNoRegularFile) {
    // A FIFO without a reader fails the merge's open at once (it never blocks); that failure is
    // the run's refusal, not the system's word for it.
    for (const char* name : {"Images.tmp", "Images.Idx"}) {
        SCOPED_TRACE(name);
        Fixture fx;
        WriteFile("out.thm", kPrevious);
        struct Swapper : RecordingProgress {
            std::string name;
            void ProcessMessages() override {
                RecordingProgress::ProcessMessages();
                if (!fs::is_fifo(name)) {
                    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
                }
            }
        } progress;
        progress.name = name;
        FoundImageList found;
        std::optional<FileError> error = CompileFailure("out.thm", found, progress);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Kind(), FileErrorKind::WorkingFileTaken);
        EXPECT_EQ(error->Text(), Refused(name, "is not a regular file"));
        EXPECT_TRUE(fs::is_fifo(name));
        EXPECT_EQ(ReadFile("out.thm"), kPrevious);
        EXPECT_EQ(found, FoundImageList{"Back=back.bmp"});
    }
}

TEST(WorkingFiles, AnOutputNameThatCannotBeResolvedFailsWhereTheThemeIsCreated) {
    // The checks of the name raise nothing of their own: the scan and the merge run, and the
    // error comes with the status of the theme's creation.
    Fixture fx;
    fs::create_symlink("loop-b.thm", "loop-a.thm");
    fs::create_symlink("loop-a.thm", "loop-b.thm");
    const std::string longName(300, 'n');
    for (const std::string& output : {std::string("loop-a.thm"), longName + ".thm"}) {
        SCOPED_TRACE(output.substr(0, 20));
        RecordingProgress progress;
        FoundImageList found;
        std::optional<FileError> error = CompileFailure(output, found, progress);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Text(), "Invalid filename");
        EXPECT_EQ(progress.converted, std::vector<std::string>{"Back=back.bmp"});
        EXPECT_EQ(progress.notFound, std::vector<std::string>{"Gone=gone.wav"});
        EXPECT_EQ(progress.statuses.back(), "Processing Image Data");
        EXPECT_TRUE(found.empty());
    }
}

// Two processes compile in one folder at the same moment, again and again.
TEST(WorkingFolderLock, OneRunAtATimeInAFolder) {
    ScratchDir dir;
    std::string definition;
    for (int i = 0; i < 40; ++i) {
        std::string name = "m" + std::to_string(i) + ".bmp";
        WriteFile(name, std::string(2000 + i * 37, static_cast<char>('a' + i % 26)));
        definition += "M" + std::to_string(i) + "=" + name + "\r\n";
    }
    WriteFile("Theme.Dat", definition);
    FoundImageList none;
    QuietProgress quiet;
    RunCompile("out.thm", none, quiet);
    const std::string busy = "Another compile run is using the working folder \"" +
                             fs::current_path().string() +
                             "\"; wait until it has ended, then start again";

    // Each hand-back takes a moment, as a window's would, so that the runs overlap.
    struct Slow : RecordingProgress {
        void ProcessMessages() override {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    };
    auto run = [&](int start[2]) {
        close(start[1]);
        char go;
        (void)!read(start[0], &go, 1);
        try {
            Slow progress;
            FoundImageList found;
            RunCompile("out.thm", found, progress);
        } catch (const FileError& e) {
            return e.Text();
        }
        return std::string("DONE");
    };
    int refused = 0;
    for (int round = 0; round < 15; ++round) {
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        std::vector<std::unique_ptr<Child>> children;
        for (int i = 0; i < 2; ++i)
            children.push_back(std::make_unique<Child>([&] { return run(start); }));
        close(start[0]);
        close(start[1]); // both start at once
        std::multiset<std::string> results;
        for (auto& child : children) {
            ChildOutcome outcome = child->Wait();
            EXPECT_TRUE(WIFEXITED(outcome.status)) << outcome.status;
            results.insert(outcome.report);
        }
        // One refused or none (when they happened not to meet); never two, never another error.
        EXPECT_GE(results.count("DONE"), 1u) << "round " << round;
        for (const std::string& text : results)
            EXPECT_TRUE(text == "DONE" || text == busy) << text;
        refused += static_cast<int>(results.count(busy));
        std::ostringstream out, err;
        EXPECT_EQ(RunThemeTool({"verify", "out.thm", "."}, out, err), 0)
            << "round " << round << ": " << err.str();
    }
    EXPECT_GT(refused, 0) << "the runs never overlapped";
    std::printf("[ lock     ] %d of 15 rounds had one run refused\n", refused);
}

// Starts a second run in the same folder while the first is merging, as a second window would,
// and keeps what it ended with.
struct SecondRunWhileMerging : RecordingProgress {
    std::string second;
    void SetStatus(const std::string& text) override {
        RecordingProgress::SetStatus(text);
        if (text != "Creating Temporary Files")
            return;
        try {
            QuietProgress quiet;
            FoundImageList found;
            RunCompile("other.thm", found, quiet);
            second = "DONE";
        } catch (const FileError& e) {
            second = e.Text();
        }
    }
};

TEST(WorkingFolderLock, AFolderWithoutReadPermissionCompilesAndStillHoldsOffASecondRun) {
    // Write and search only: the run reads its files by name and never lists the folder. Root
    // reads any folder, so the run is made by an unprivileged user.
    ScratchDir dir;
    fs::create_directory("work");
    WriteFile("work/Theme.Dat", kDefinition);
    WriteFile("work/back.bmp", kBack);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0711), 0);
    ASSERT_EQ(chmod("work", 0333), 0);
    const std::string output = dir / "work/out.thm";
    ChildOutcome child = RunInChild([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0 || chdir("work") != 0)
            return std::string("cannot become an unprivileged user in the folder");
        SecondRunWhileMerging progress;
        FoundImageList found;
        try {
            RunCompile(output, found, progress);
        } catch (const FileError& e) {
            return "first run: " + e.Text();
        }
        return progress.statuses.back() + "|" + progress.second;
    });
    ASSERT_TRUE(child.Finished()) << child.Why();
    EXPECT_EQ(child.report, "DONE|Another compile run is using the working folder \"" +
                                (dir / "work").string() +
                                "\"; wait until it has ended, then start again");
    EXPECT_EQ(ReadFile(output),
              HandMadeTheme({{"Back=back.bmp", kBack}}, {"Back=back.bmp", "Gone=gone.wav"}));
    EXPECT_FALSE(fs::exists(dir / "work/other.thm"));
}

TEST(WorkingFolderLock, AFolderDeeperThanAPathMayBeCompilesAndIsNamedSoWhenBusy) {
    // Every name the run uses is short; only a message would show the folder's whole path.
    ScratchDir dir;
    testsupport::DeepFolder deep(dir.Path(), 5000);
    deep.Enter();
    WriteFile("Theme.Dat", kDefinition);
    WriteFile("back.bmp", kBack);
    SecondRunWhileMerging progress;
    FoundImageList found;
    std::optional<FileError> error = CompileFailure("out.thm", found, progress);
    ASSERT_FALSE(error) << error->Text();
    EXPECT_EQ(progress.statuses.back(), "DONE");
    EXPECT_EQ(progress.second, "Another compile run is using the working folder (its path is too "
                               "long to show); wait until it has ended, then start again");
    EXPECT_EQ(ReadFile("out.thm"),
              HandMadeTheme({{"Back=back.bmp", kBack}}, {"Back=back.bmp", "Gone=gone.wav"}));
    EXPECT_FALSE(fs::exists("other.thm"));
}

} // namespace
