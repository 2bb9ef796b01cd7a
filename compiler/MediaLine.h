// SPDX-License-Identifier: MIT
#pragma once
// Which definition lines name an image or sound file, and where that file's path is.

#include <string_view>

// True when the line, with a to z upper-cased, holds ".GIF", ".JPEG", ".JPG", ".WAV" or ".BMP".
bool IsMediaLine(std::string_view line);

// The part after the first "=", or the whole line when it has none.
std::string_view MediaPath(std::string_view line);
