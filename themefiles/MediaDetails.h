// SPDX-License-Identifier: MIT
#pragma once
// What a packed picture or sound is, told from its bytes without decoding it: a picture's
// dimensions from the header of a BMP, GIF or JPEG file; a sound's format, channels, rate and
// length through libsndfile.

#include "ThemeReader.h"

#include <cstdint>
#include <optional>
#include <string>

struct MediaDetails {
    enum class Kind { Picture, Sound };
    Kind kind = Kind::Picture;
    std::string format; // "BMP", "GIF", "JPEG"; for a sound libsndfile's names of its format
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bitsPerPixel = 0; // BMP only, else 0
    int channels = 0;
    int rate = 0;
    std::int64_t frames = 0;

    bool operator==(const MediaDetails&) const = default;
    // "picture 32x32 BMP 24-bit", "sound WAV (Microsoft) Signed 16 bit PCM, 2 channels,
    // 44100 Hz, 1.500 s".
    std::string Text() const;
};

// The details of `file`'s bytes, or nothing when they are no picture or sound this can tell.
// Throws FileError for a failed read.
std::optional<MediaDetails> DetailsOf(ThemeReader& reader, const PackedFile& file);
