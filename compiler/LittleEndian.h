// SPDX-License-Identifier: MIT
#pragma once
// 32-bit signed integers as little-endian bytes, below both the file layer that writes them and
// the theme format that lays them out.

#include <cstdint>

inline void EncodeInt32(std::int32_t value, unsigned char out[4]) {
    auto bits = static_cast<std::uint32_t>(value);
    out[0] = static_cast<unsigned char>(bits);
    out[1] = static_cast<unsigned char>(bits >> 8);
    out[2] = static_cast<unsigned char>(bits >> 16);
    out[3] = static_cast<unsigned char>(bits >> 24);
}

inline std::int32_t DecodeInt32(const unsigned char in[4]) {
    std::uint32_t bits = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 |
                         std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
    return static_cast<std::int32_t>(bits);
}
