// SPDX-License-Identifier: MIT
#pragma once
// The hints behind the tooltips of lines listed as not found (a file that exists in another
// letter case, or with "/" for "\"). Each is worked out when it is asked for, from the folder of
// the run that listed the line: looking every missing line up while the run goes would cost more
// than the rest of the window's work for it.

#include "CaseHint.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NotFoundHints {
public:
    // Lines listed from now on are looked up from the working directory as it is now.
    void BeginRun();
    // Row `row` of the list now holds `line`, listed as not found.
    void Listed(int row, const std::string& line);
    // The hint for row `row`; nothing when it has none or was not listed here.
    std::optional<std::string> For(int row) const;

private:
    struct Line {
        std::string text;
        // The hints of the run that listed it; shared by that run's lines.
        std::shared_ptr<CaseHints> hints;
    };

    std::vector<Line> lines_; // by row
    std::shared_ptr<CaseHints> run_;
};
