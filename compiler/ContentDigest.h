// SPDX-License-Identifier: MIT
#pragma once
// What tells two packed files apart without keeping either: the size of the bytes and their
// XXH3 128-bit digest, which depends on the bytes alone.

#include "ThemeReader.h"

#include <cstdint>
#include <string>
#include <string_view>

struct ContentDigest {
    std::int64_t size = 0;
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    bool operator==(const ContentDigest&) const = default;
    // The digest as 32 lower-case hexadecimal digits.
    std::string Hex() const;
};

// The digest of `bytes`.
ContentDigest DigestBytes(std::string_view bytes);
// The digest of the `size` bytes at `offset`, read through `reader` in large pieces, one after
// another. Throws FileError.
ContentDigest DigestRange(ThemeReader& reader, std::int64_t offset, std::int64_t size);
// The digest of `file`'s content. Throws FileError.
ContentDigest DigestContent(ThemeReader& reader, const PackedFile& file);
