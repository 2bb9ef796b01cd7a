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
    // One allocation a line would cost more than the rest of listing it: the lines' bytes stand
    // one after another in `text_`.
    struct Line {
        size_t offset = 0;
        size_t size = 0;
        // Index into `runs_` plus one; 0: not listed here.
        size_t run = 0;
    };

    std::string text_;
    std::vector<Line> lines_; // by row
    // Each run's hints, made when it began: its folder and the listings read for it.
    std::vector<std::unique_ptr<CaseHints>> runs_;
    bool lastRunListed_ = false;
};
