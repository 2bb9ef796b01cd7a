// SPDX-License-Identifier: MIT
#include "ThemeExtract.h"

#include "BufferThemeSource.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::BufferThemeSource;
using testsupport::HandMadeTheme;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

const char* OutcomeName(ExtractOutcome outcome) {
    switch (outcome) {
    case ExtractOutcome::kSameBytes:
        return "same bytes";
    case ExtractOutcome::kLeftAlone:
        return "left alone";
    case ExtractOutcome::kRefused:
        return "refused";
    case ExtractOutcome::kFailed:
        return "failed";
    case ExtractOutcome::kInexact:
        return "inexact";
    }
    return "?";
}

// The report names each file that was not plainly written, with what became of it and why, in
// the order met; the counts add up to the files asked for.
TEST(ThemeExtract, ReportsWhatBecameOfEachFileByNameAndReason) {
    ScratchDir scratch;
    const fs::path out = scratch / "out";
    fs::create_directories(out / "folder.bmp");
    WriteFile((out / "mine.bmp").string(), "the user's");
    WriteFile((out / "same.bmp").string(), "same");
    const std::vector<std::string> lines = {"A=/abs.bmp", "B=mine.bmp", "C=same.bmp",
                                            "D=folder.bmp", "E=new.bmp"};
    const std::string theme = HandMadeTheme({{"A=/abs.bmp", "a"},
                                             {"B=mine.bmp", "b"},
                                             {"C=same.bmp", "same"},
                                             {"D=folder.bmp", "d"},
                                             {"E=new.bmp", "e"}},
                                            lines);
    ThemeReader reader(std::make_unique<BufferThemeSource>(theme));
    SafeFolder folder = SafeFolder::Open(out.string());
    const ExtractReport report = ExtractTheme(reader, folder);

    std::vector<std::string> items;
    for (const ExtractItem& item : report.items) {
        // Files by their path beneath the folder; a line that names no path as it stands.
        std::string name = item.name;
        if (name.rfind(out.string() + "/", 0) == 0)
            name.erase(0, out.string().size() + 1);
        items.push_back(std::string(OutcomeName(item.outcome)) + " | " + name + " | " +
                        item.reason);
    }
    const std::vector<std::string> expected = {
        "refused | A=/abs.bmp | refused: the media path is absolute",
        "left alone | mine.bmp | left alone: already there with other bytes",
        "same bytes | same.bmp | already there with the same bytes",
        "failed | folder.bmp | ",
    };
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(items[i], expected[i]);
    // The system's words for a folder where a file is wanted are the file layer's.
    EXPECT_EQ(items[3].rfind(expected[3], 0), 0u) << items[3];
    EXPECT_GT(items[3].size(), expected[3].size());
    EXPECT_EQ(report.packed, 5);
    EXPECT_EQ(report.written, 2); // the same bytes and the new one
    EXPECT_EQ(report.leftAlone, 1);
    EXPECT_EQ(report.refused, 1);
    EXPECT_EQ(report.failed, 1);
    EXPECT_TRUE(report.definitionWritten);
    EXPECT_FALSE(ExtractComplete(report));
    EXPECT_EQ(ExtractSummary(report), "extract incomplete: 2 of 5 packed files written, 1 "
                                      "refused, 1 failed, 1 left alone; Theme.Dat written");
    EXPECT_EQ(ReadFile((out / "mine.bmp").string()), "the user's");
    EXPECT_EQ(ReadFile((out / "new.bmp").string()), "e");
}

// A look writes nothing and names the files an extract would leave alone; an extract that is
// told to stop stops after the file it is at, and says so.
TEST(ThemeExtract, ALookWritesNothingAndACancelStopsAtTheFileItIsAt) {
    ScratchDir scratch;
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    WriteFile((out / "b.bmp").string(), "the user's");
    WriteFile((out / "Theme.Dat").string(), "notes");
    const std::vector<std::string> lines = {"A=a.bmp", "B=b.bmp", "C=sub/c.bmp"};
    const std::string theme =
        HandMadeTheme({{"A=a.bmp", "a"}, {"B=b.bmp", "b"}, {"C=sub/c.bmp", "c"}}, lines);
    ThemeReader reader(std::make_unique<BufferThemeSource>(theme));
    {
        SafeFolder folder = SafeFolder::Open(out.string());
        ExtractOptions look;
        look.dryRun = true;
        const ExtractReport report = ExtractTheme(reader, folder, look);
        EXPECT_EQ(report.leftAlone, 1);
        EXPECT_TRUE(report.definitionLeftAlone);
        EXPECT_EQ(report.written, 0);
        EXPECT_FALSE(fs::exists(out / "a.bmp"));
        EXPECT_FALSE(fs::exists(out / "sub"));
        EXPECT_EQ(ReadFile((out / "Theme.Dat").string()), "notes");
    }
    SafeFolder folder = SafeFolder::Open(out.string());
    ExtractOptions stop;
    stop.existing = ExistingFile::kReplace;
    stop.carryOn = [](std::int64_t done) { return done < 2; };
    const ExtractReport report = ExtractTheme(reader, folder, stop);
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.written, 2);
    EXPECT_FALSE(report.definitionWritten);
    EXPECT_EQ(ReadFile((out / "b.bmp").string()), "b");
    EXPECT_FALSE(fs::exists(out / "sub"));
    EXPECT_EQ(ReadFile((out / "Theme.Dat").string()), "notes");
    EXPECT_EQ(ExtractSummary(report),
              "extract cancelled: 2 packed files written; Theme.Dat not written");
}

} // namespace
