// SPDX-License-Identifier: MIT
#include "NotFoundHints.h"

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
    if (row < 0)
        return;
    if (runs_.empty())
        BeginRun();
    const auto index = static_cast<size_t>(row);
    // Rows the list got elsewhere have no hint.
    if (lines_.size() <= index)
        lines_.resize(index + 1);
    lines_[index] = {text_.size(), line.size(), runs_.size()};
    text_ += line;
    lastRunListed_ = true;
}

std::optional<std::string> NotFoundHints::For(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= lines_.size())
        return std::nullopt;
    const Line& line = lines_[static_cast<size_t>(row)];
    if (line.run == 0)
        return std::nullopt;
    // The folders' listings are read at the first hint asked for and kept for the run's others.
    return runs_[line.run - 1]->For(text_.substr(line.offset, line.size));
}
