// SPDX-License-Identifier: MIT
#pragma once
// The benchmark's tables: medians, fixed-point cells and padded columns.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// Taking the vector by value lets it be sorted without touching the caller's data; an even count
// averages the two middle values, so {4, 1, 3, 2} gives 2.5, and an empty vector gives 0.
template <typename T> double Median(std::vector<T> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? double(values[n / 2]) : (double(values[n / 2 - 1]) + double(values[n / 2])) / 2;
}

inline std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A text already at or past the width still gets one space after it, so neighbouring columns never
// run together.
inline std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

inline std::string PadLeft(const std::string& text, size_t width) {
    return text.size() >= width ? " " + text : std::string(width - text.size(), ' ') + text;
}
