// SPDX-License-Identifier: MIT
#pragma once
// The open theme compared with another, as themetool diff OTHER THEME compares them (the core's
// ThemeComparison), and what that marks on the viewer's rows: each line added or changed, each
// packed file whose bytes or packing differ; the lines removed and the packed files of the other
// alone on no row.

#include "BackgroundJob.h"
#include "FolderMarks.h"

#include <atomic>
#include <optional>
#include <variant>

// Compares `document`, the newer, with the theme file `other`, counting in `progress` the bytes
// it reads of both. On failure, the text to show; nothing when `progress.cancel` was set before
// it ended, which it answers between any two reads.
std::optional<std::variant<FolderMarks, QString>>
CompareWithTheme(const ThemeDocument& document, const QString& other,
                 BackgroundJob::Progress& progress);
