// SPDX-License-Identifier: MIT
#include "Countdown.h"

#include <algorithm>

namespace {

constexpr std::string_view kRemaining = " Files remaining to Merge ";

} // namespace

std::string CountdownStatus(std::size_t remaining) {
    std::string text = std::to_string(remaining);
    text += kRemaining;
    return text;
}

bool IsCountdown(std::string_view status) {
    if (!status.ends_with(kRemaining))
        return false;
    const std::string_view count = status.substr(0, status.size() - kRemaining.size());
    return !count.empty() &&
           std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; });
}
