// SPDX-License-Identifier: MIT
#pragma once
// The hints behind the tooltips of lines listed as not found (a file that exists in another
// letter case, or with "/" for "\"). Each is worked out when it is asked for, from the folder of
// the run that listed the line: looking every missing line up while the run goes would cost more
// than the rest of the window's work for it.

#include "CaseHint.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NotFoundHints {
public:
    // Lines listed from now on are looked up from the working directory as it is now.
    void BeginRun();
    // Row `row` of the list now holds `line`, listed as not found.
    void Listed(int row, const std::string& line);
    // The hint for row `row`, whose text the list holds as the UTF-8 `shown()`; nothing when it
    // has none or was not listed here. `shown` is called only for a row that may have a hint.
    std::optional<std::string> For(int row, const std::function<std::string_view()>& shown) const;

private:
    // Rows first to end (exclusive), listed by one run: a run lists its rows one after another.
    struct Rows {
        int first = 0;
        int end = 0;
        size_t run = 0; // index into runs_
    };

    // A line in UTF-8 (an ASCII line among them) is held by the list byte for byte; only the
    // bytes of other lines are kept, since the list shows them decoded from Latin-1. A copy of
    // every line would cost more than the rest of listing it: each new page of memory costs about
    // as much as a hundred lines, and a line may be longer than any path.
    std::map<int, std::string> notUtf8_;
    std::vector<Rows> rows_;
    // Each run's hints, made when it began: its folder and the listings read for it.
    std::vector<std::unique_ptr<CaseHints>> runs_;
    bool lastRunListed_ = false;
};
