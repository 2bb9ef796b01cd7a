// SPDX-License-Identifier: MIT
#pragma once
// The theme file's records, shared by the writer and the reader.
//
// Layout: IndexStart (int32), ThemeStart (int32), then one ImageBlock per packed file from offset
// 8, one IndexEntry per block from IndexStart, one ThemeRecord per definition line from ThemeStart.
//   ImageBlock:  size N (int32), N bytes of the media file
//   IndexEntry:  CountedString (definition line + ","), offset of its block (int32)
//   ThemeRecord: CountedString (definition line)
// Every integer is 32-bit signed little-endian; a CountedString is its length then its bytes.

#include "LittleEndian.h"

#include <cstdint>
#include <string_view>

class FileWriter;

// Size of the header, and of the placeholder that stands for it at the start of "Images.tmp".
inline constexpr std::int64_t kHeaderSize = 8;
inline constexpr std::int64_t kInt32Size = 4;
// No size or offset may pass this, so no theme file reaches 2 GiB.
inline constexpr std::int64_t kMaxThemeSize = INT32_MAX;

inline constexpr char kIndexNameEnd = ',';

// Writes `text` as a CountedString at the writer's position.
void WriteCountedString(FileWriter& file, std::string_view text);

// Throws "theme would exceed 2 GiB" naming `what` unless `size` bytes fit the format's limit.
void CheckThemeSize(std::int64_t size, std::string_view what);
