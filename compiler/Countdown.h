// SPDX-License-Identifier: MIT
#pragma once
// The merge's status after each merged file counts down the files still to merge. The merge sends
// the count (CompileProgress::SetCountdown), and this is its text.

#include <cstddef>
#include <string>

// "N Files remaining to Merge " for N files still to merge.
std::string CountdownStatus(std::size_t remaining);
