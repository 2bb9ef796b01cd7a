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
    run_ = std::make_shared<CaseHints>(std::move(folder));
}

void NotFoundHints::Listed(int row, const std::string& line) {
    if (row < 0)
        return;
    if (!run_)
        BeginRun();
    const auto index = static_cast<size_t>(row);
    // Rows the list got elsewhere have no hint.
    if (lines_.size() <= index)
        lines_.resize(index + 1);
    lines_[index] = {line, run_};
}

std::optional<std::string> NotFoundHints::For(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= lines_.size())
        return std::nullopt;
    const Line& line = lines_[static_cast<size_t>(row)];
    if (!line.hints)
        return std::nullopt;
    // The folders' listings are read at the first hint asked for and kept for the run's others.
    return line.hints->For(line.text);
}
