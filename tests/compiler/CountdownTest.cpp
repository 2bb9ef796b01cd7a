// SPDX-License-Identifier: MIT
#include "Countdown.h"
#include "CompileRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A front that shows only status texts.
class StatusOnly : public CompileProgress {
public:
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void AddNotFound(const DefinitionLine&) override {}
    void AddConverted(const DefinitionLine&) override {}
    void ProcessMessages() override {}

    std::vector<std::string> statuses;
};

// A front that does not tell a count from a status gets the merge's text for it, and only for it.
TEST(Countdown, TheMergesCountAndNothingElse) {
    const struct {
        std::size_t remaining;
        std::string status;
    } cases[] = {
        {0, "0 Files remaining to Merge "},
        {7, "7 Files remaining to Merge "},
        {4294967296u, "4294967296 Files remaining to Merge "},
    };
    for (const auto& c : cases) {
        StatusOnly progress;
        progress.SetCountdown(c.remaining);
        progress.SetStatus("Processing Image Data");
        EXPECT_EQ(progress.statuses, (std::vector<std::string>{c.status, "Processing Image Data"}));
    }
}

TEST(Countdown, StatusIsTheCountAndTheMergesText) {
    EXPECT_EQ(CountdownStatus(0), "0 Files remaining to Merge ");
    EXPECT_EQ(CountdownStatus(20000), "20000 Files remaining to Merge ");
}

} // namespace
