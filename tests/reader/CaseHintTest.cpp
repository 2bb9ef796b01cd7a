// SPDX-License-Identifier: MIT
#include "ReaderSupport.h"

#include "CaseHint.h"

#include <gtest/gtest.h>

namespace {

class CaseHint : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"Images/Back.bmp", "Images/Sub/Deep.wav", "sound.WAV", "exact.gif",
                                 "twin/a.bmp", "twin/A.bmp", "caf\xc3\xa9.bmp"})
            WriteBytes(temp_ / file, "x");
        fs::create_directories(temp_ / "Folder.bmp");
    }

    TempDir temp_;
};

TEST_F(CaseHint, FindsTheEntryThatDiffersOnlyInCase) {
    ScopedChdir inTemp(temp_.Path());
    struct Case {
        std::string path;
        std::optional<std::string> variant;
    };
    const std::vector<Case> cases = {
        {"images/back.bmp", "Images/Back.bmp"},
        {"Images/back.BMP", "Images/Back.bmp"},
        {"IMAGES/SUB/DEEP.WAV", "Images/Sub/Deep.wav"},
        {"SOUND.wav", "sound.WAV"},
        {"folder.BMP", "Folder.bmp"}, // an entry of any kind counts
        {"./images//back.bmp", "./Images//Back.bmp"},
        {"images/*.BMP", "Images/Back.bmp"}, // wildcards in the last part match
        {"TWIN/A.BMP", "twin/A.bmp"},        // of two fits, the first in byte order
        // No hint: the path exists as spelt, or nothing fits.
        {"exact.gif", std::nullopt},
        {"Images/Back.bmp", std::nullopt},
        {"Images/*.bmp", std::nullopt}, // a pattern that matches as spelt
        {"sound.W?V", std::nullopt},
        {"sound.w?v", "sound.WAV"},
        {"*", std::nullopt},
        {"missing.bmp", std::nullopt},
        {"images/missing.bmp", std::nullopt},
        {"nofolder/back.bmp", std::nullopt},
        {"exact.gif/back.bmp", std::nullopt}, // a file is no folder
        {"CAF\xc3\x89.BMP", std::nullopt},    // only a to z fold
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindCaseVariant(c.path), c.variant) << c.path;
}

TEST_F(CaseHint, AbsolutePathsAreLookedUpFromTheRoot) {
    std::string root = temp_.Path().string();
    EXPECT_EQ(FindCaseVariant(root + "/images/BACK.bmp"), root + "/Images/Back.bmp");
    EXPECT_EQ(FindCaseVariant(root + "/images/gone.bmp"), std::nullopt);
}

TEST_F(CaseHint, TooltipOnlyForACaseMismatch) {
    ScopedChdir inTemp(temp_.Path());
    auto hint = CaseHintFor("Background=images/back.BMP");
    ASSERT_TRUE(hint);
    EXPECT_NE(hint->find("\"Images/Back.bmp\""), std::string::npos) << *hint;
    EXPECT_NE(hint->find("case-sensitive"), std::string::npos) << *hint;

    EXPECT_EQ(CaseHintFor("Background=images/gone.bmp"), std::nullopt);
    EXPECT_EQ(CaseHintFor("Background=Images/Back.bmp"), std::nullopt);
    EXPECT_EQ(CaseHintFor("Title=images"), std::nullopt); // not a media line
}

} // namespace
