// SPDX-License-Identifier: MIT
#pragma once
// One input of the reader's fuzzer, shared by the fuzzer and the replay of its corpus.

#include <cstddef>
#include <cstdint>
#include <string>

// Walks `data` as a theme file, reading every text and block it reports. Returns an empty text,
// or what went wrong: a walk that passed a file breaking the layout, or an exception.
std::string FuzzThemeReader(const std::uint8_t* data, std::size_t size);
