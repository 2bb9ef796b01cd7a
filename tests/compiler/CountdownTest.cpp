// SPDX-License-Identifier: MIT
#include "Countdown.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Countdown, TheMergesCountAndNothingElse) {
    const struct {
        std::string status;
        bool countdown;
    } cases[] = {
        {"0 Files remaining to Merge ", true},
        {"7 Files remaining to Merge ", true},
        {"4294967296 Files remaining to Merge ", true},
        {" Files remaining to Merge ", false},
        {"7 Files remaining to Merge", false},
        {"-1 Files remaining to Merge ", false},
        {"7 8 Files remaining to Merge ", false},
        {"x7 Files remaining to Merge ", false},
        {"7 files remaining to merge ", false},
        {"Finding Image Files", false},
        {"Creating Temporary Files", false},
        {"Processing Image Data", false},
        {"DONE", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsCountdown(c.status), c.countdown) << '"' << c.status << '"';
}

TEST(Countdown, StatusIsTheCountAndTheMergesText) {
    EXPECT_EQ(CountdownStatus(0), "0 Files remaining to Merge ");
    EXPECT_EQ(CountdownStatus(20000), "20000 Files remaining to Merge ");
    for (std::size_t remaining : {0u, 1u, 9u, 10u, 123456u})
        EXPECT_TRUE(IsCountdown(CountdownStatus(remaining))) << remaining;
}

} // namespace
