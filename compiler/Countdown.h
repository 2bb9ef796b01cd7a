// SPDX-License-Identifier: MIT
#pragma once
// The merge's status after each merged file counts down the files still to merge. The merge makes
// that text here, and a front asks here whether a status is one, so that it can show a count going
// down less often than a status that begins a new step.

#include <cstddef>
#include <string>
#include <string_view>

// "N Files remaining to Merge " for N files still to merge.
std::string CountdownStatus(std::size_t remaining);
// True when `status` is a text that CountdownStatus makes.
bool IsCountdown(std::string_view status);
