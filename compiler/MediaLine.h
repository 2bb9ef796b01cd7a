// SPDX-License-Identifier: MIT
#pragma once
// Which definition lines name an image or sound file, and where that file's path is.

#include <array>
#include <string>
#include <string_view>

// An extension that makes a line a media line: upper case, without its full stop.
struct MediaExtension {
    std::string_view name;
    bool sound; // a sound's; the others are pictures'
};
inline constexpr std::array<MediaExtension, 5> kMediaExtensions = {
    {{"GIF", false}, {"JPEG", false}, {"JPG", false}, {"WAV", true}, {"BMP", false}}};

// True when the line, with a to z upper-cased, holds ".GIF", ".JPEG", ".JPG", ".WAV" or ".BMP".
bool IsMediaLine(std::string_view line);

// The part after the first "=", or the whole line when it has none.
std::string_view MediaPath(std::string_view line);

// Upper-cases the letters a to z, as the media-line test does; every other byte stays.
inline char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string AsciiUpperCase(std::string_view text);
