// SPDX-License-Identifier: MIT
#include "CaseHint.h"
#include "AddressSpaceBound.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::ScratchDir;
using testsupport::WriteFile;

// The entry a hint names: what stands between its first pair of quotes.
std::optional<std::string> Named(const std::optional<std::string>& hint) {
    if (!hint)
        return std::nullopt;
    size_t open = hint->find('"');
    size_t close = hint->find('"', open + 1);
    if (open == std::string::npos || close == std::string::npos)
        return "(no quoted name in: " + *hint + ")";
    return hint->substr(open + 1, close - open - 1);
}

class CaseHint : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"Images/Back.bmp", "Images/Sub/Deep.wav", "sound.WAV", "exact.gif",
                                 "twin/a.bmp", "twin/A.bmp", "caf\xc3\xa9.bmp", "snd/click.wav",
                                 "Snd2/Click.wav", "lit\\eral.bmp"}) {
            if (auto folder = std::filesystem::path(file).parent_path(); !folder.empty())
                std::filesystem::create_directories(folder);
            WriteFile(file, "x");
        }
        std::filesystem::create_directories("Folder.bmp");
    }

    ScratchDir dir_;
};

// Each row is a definition line listed as not found and the entry its hint names, if any.
TEST_F(CaseHint, NamesTheEntryThatDiffersOnlyInCase) {
    struct Case {
        std::string line;
        std::optional<std::string> named;
    };
    const std::vector<Case> cases = {
        {"Back=images/back.bmp", "Images/Back.bmp"},
        {"Back=Images/back.BMP", "Images/Back.bmp"},
        {"IMAGES/SUB/DEEP.WAV", "Images/Sub/Deep.wav"}, // no "=": the whole line
        {"S=SOUND.wav", "sound.WAV"},
        {"F=folder.BMP", "Folder.bmp"}, // an entry of any kind counts
        {"B=./images//back.bmp", "./Images//Back.bmp"},
        {"B=images/*.BMP", "Images/Back.bmp"}, // wildcards in the last part match
        {"T=TWIN/A.BMP", "twin/A.bmp"},        // of two fits, the first in byte order
        {"Sound.wav=sound.w?v", "sound.WAV"},  // media by its key; the pattern folds too
        // A pattern longer than any path may still name a short file.
        {"T=TWIN/" + std::string(PATH_MAX, '*') + ".BMP", "twin/A.bmp"},
        // No hint: the path exists as spelt, or nothing fits, or the line names no media.
        {"E=exact.gif", std::nullopt},
        {"B=Images/Back.bmp", std::nullopt},
        {"B=Images/*.bmp", std::nullopt}, // a pattern that matches as spelt
        {"Sound.wav=sound.W?V", std::nullopt},
        {"A=*.gif", std::nullopt},
        {"M=missing.bmp", std::nullopt},
        {"M=images/missing.bmp", std::nullopt},
        {"N=nofolder/back.bmp", std::nullopt},
        {"E=exact.gif/back.bmp", std::nullopt}, // a file is no folder
        {"C=CAF\xc3\x89.BMP", std::nullopt},    // only a to z fold
        {"Empty=", std::nullopt},
        {"Title=images", std::nullopt}, // not a media line
    };
    CaseHints hints;
    for (const Case& c : cases)
        EXPECT_EQ(Named(hints.For(c.line)), c.named) << c.line;
}

// A definition written where "\" separates folders: the hint names the file that the path
// names with each "\" read as "/", also when letter case differs too.
TEST_F(CaseHint, NamesTheEntryWithBackslashesReadAsSeparators) {
    struct Case {
        std::string line;
        std::optional<std::string> named;
        bool caseToo;
    };
    const std::vector<Case> cases = {
        {"Sound=snd\\click.wav", "snd/click.wav", false},
        {"Sound=Snd\\Click.WAV", "snd/click.wav", true},
        {"Sound=snd2\\click.wav", "Snd2/Click.wav", true},
        {"Sound=.\\snd\\*.wav", "./snd/*.wav", false}, // a pattern that matches stays one
        {"Deep=images\\sub\\deep.wav", "Images/Sub/Deep.wav", true},
        {"Sound=snd/click.wav", std::nullopt, false},      // found as written
        {"Lit=lit\\eral.bmp", std::nullopt, false},        // a name with "\" that exists
        {"Gone=snd\\gone.wav", std::nullopt, false},       // truly missing
        {"Gone=nofolder\\click.wav", std::nullopt, false}, // truly missing
    };
    CaseHints hints;
    for (const Case& c : cases) {
        auto hint = hints.For(c.line);
        EXPECT_EQ(Named(hint), c.named) << c.line;
        if (!hint)
            continue;
        EXPECT_NE(hint->find("\"\\\" does not separate folders"), std::string::npos) << *hint;
        EXPECT_EQ(hint->find("case-sensitive") != std::string::npos, c.caseToo) << *hint;
    }
}

// A pattern of 32 MiB is hinted without a copy of it, as written and with "\\" read as "/"; a
// folder's name longer than any entry's is looked for nowhere.
TEST_F(CaseHint, PatternFarLongerThanAnyPathIsHintedWithoutACopy) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    const std::string stars(32 << 20, '*');
    struct Case {
        std::string line;
        std::optional<std::string> named;
    };
    const std::vector<Case> cases = {
        {"T=TWIN/" + stars + ".BMP", "twin/A.bmp"},
        {"Sound=Snd\\" + stars + ".WAV", "snd/click.wav"},
        {"X=" + std::string(32 << 20, 'x') + "\\" + stars + ".wav", std::nullopt},
    };
    for (const Case& c : cases) {
        CaseHints hints;
        std::optional<std::string> hint;
        bool bound = false;
        {
            const testsupport::AddressSpaceBound bounded(8 << 20);
            bound = bounded.Bound();
            hint = hints.For(c.line);
        }
        ASSERT_TRUE(bound);
        EXPECT_EQ(Named(hint), c.named) << c.line.substr(0, 12);
    }
}

TEST_F(CaseHint, TellsWhyInItsText) {
    CaseHints hints;
    EXPECT_EQ(hints.For("Background=images/back.BMP"),
              "Not found as written, but \"Images/Back.bmp\" exists: file names are "
              "case-sensitive on this system.");
    EXPECT_EQ(hints.For("Sound=snd\\click.wav"),
              "Not found as written, but \"snd/click.wav\" exists: \"\\\" does not separate "
              "folders on this system, \"/\" does.");
}

TEST_F(CaseHint, AbsolutePathsAreLookedUpFromTheRoot) {
    std::string root = dir_.Path().string();
    CaseHints hints;
    EXPECT_EQ(Named(hints.For("B=" + root + "/images/BACK.bmp")), root + "/Images/Back.bmp");
    EXPECT_EQ(hints.For("B=" + root + "/images/gone.bmp"), std::nullopt);
}

// Hints asked for once the working directory has moved on still look where the run looked.
TEST_F(CaseHint, RelativePathsStartFromTheFolderGiven) {
    const std::string root = dir_.Path().string();
    CaseHints hints(root + "/");
    std::filesystem::current_path("/");
    EXPECT_EQ(hints.For("Background=images/back.BMP"),
              "Not found as written, but \"Images/Back.bmp\" exists: file names are "
              "case-sensitive on this system.");
    EXPECT_EQ(Named(hints.For("Sound=Snd\\Click.WAV")), "snd/click.wav");
    EXPECT_EQ(Named(hints.For("T=twin/*.BMP")), "twin/A.bmp");
    EXPECT_EQ(Named(hints.For("B=./IMAGES/../images/back.bmp")), "./Images/../Images/Back.bmp");
    EXPECT_EQ(hints.For("M=missing.bmp"), std::nullopt);
    EXPECT_EQ(Named(hints.For("B=" + root + "/images/BACK.bmp")), root + "/Images/Back.bmp");
}

// Made once per run: a folder read once is not read again, so a file made since is not seen
// until the next run's hints.
TEST_F(CaseHint, EachFolderIsReadOncePerRun) {
    CaseHints hints;
    EXPECT_EQ(hints.For("L=later.BMP"), std::nullopt);
    WriteFile("Later.bmp", "x");
    EXPECT_EQ(hints.For("L=later.BMP"), std::nullopt);
    EXPECT_EQ(Named(CaseHints().For("L=later.BMP")), "Later.bmp");
}

} // namespace
