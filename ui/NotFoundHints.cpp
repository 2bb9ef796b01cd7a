// SPDX-License-Identifier: MIT
#include "NotFoundHints.h"

#include <QByteArrayView>

#include <algorithm>
#include <filesystem>
#include <system_error>

void NotFoundHints::BeginRun() {
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).native();
    // Without a name for it, the hints look from wherever the working directory is when asked.
    if (error)
        folder.clear();
    else if (!folder.ends_with('/'))
        folder += '/';
    auto hints = std::make_unique<CaseHints>(std::move(folder));
    // A run that listed nothing needs no hints kept.
    if (!runs_.empty() && !lastRunListed_)
        runs_.back() = std::move(hints);
    else
        runs_.push_back(std::move(hints));
    lastRunListed_ = false;
}

void NotFoundHints::Listed(int row, const std::string& line) {
    // A line that can have no hint is not kept for one.
    if (row < 0 || !CaseHints::MayHint(line))
        return;
    if (runs_.empty())
        BeginRun();
    const size_t run = runs_.size() - 1;
    // Rows the list got elsewhere, between two listed here, have no hint.
    if (!rows_.empty() && rows_.back().run == run && rows_.back().end == row)
        ++rows_.back().end;
    else
        rows_.push_back({row, row + 1, run});
    if (!QByteArrayView(line.data(), static_cast<qsizetype>(line.size())).isValidUtf8())
        notUtf8_[row] = line;
    lastRunListed_ = true;
}

std::optional<std::string>
NotFoundHints::For(int row, const std::function<std::string_view()>& shown) const {
    // The last range that begins at or before `row`.
    auto after = std::upper_bound(rows_.begin(), rows_.end(), row,
                                  [](int wanted, const Rows& rows) { return wanted < rows.first; });
    if (after == rows_.begin() || row >= std::prev(after)->end)
        return std::nullopt;
    const auto kept = notUtf8_.find(row);
    const std::string_view line = kept != notUtf8_.end() ? kept->second : shown();
    // The folders' listings are read at the first hint asked for and kept for the run's others.
    return runs_[std::prev(after)->run]->For(line);
}
