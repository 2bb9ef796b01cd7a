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
#include <vector>

class NotFoundHints {
public:
    // Lines listed from now on are looked up from the working directory as it is now.
    void BeginRun();
    // Row `row` of the list now holds `line`, listed as not found.
    void Listed(int row, const std::string& line);
    // The hint for row `row`, which the list shows as `shown()`; nothing when it has none or was
    // not listed here. `shown` is called only for a row that may have a hint, since a line may be
    // longer than any path.
    std::optional<std::string> For(int row, const std::function<QString()>& shown) const;

private:
    // Rows first to end (exclusive), listed by one run: a run lists its rows one after another.
    struct Rows {
        int first = 0;
        int end = 0;
        size_t run = 0; // index into runs_
    };

    // An ASCII line is its own text, which the list holds already; only the bytes of other lines
    // are kept, since the list shows them decoded. A copy of every line would cost more than the
    // rest of listing it: each new page of memory costs about as much as a hundred lines.
    std::map<int, std::string> notAscii_;
    std::vector<Rows> rows_;
    // Each run's hints, made when it began: its folder and the listings read for it.
    std::vector<std::unique_ptr<CaseHints>> runs_;
    bool lastRunListed_ = false;
};
