// SPDX-License-Identifier: MIT
#include "Countdown.h"

#include <string_view>

namespace {

// The leading space follows the count, so 3 becomes "3 Files remaining to Merge ".
constexpr std::string_view kRemaining = " Files remaining to Merge ";

} // namespace

std::string CountdownStatus(std::size_t remaining) {
    std::string text = std::to_string(remaining);
    text += kRemaining;
    return text;
}
