// SPDX-License-Identifier: MIT
#include "ContentDigest.h"

#include <algorithm>
#include <memory>
#include <new>
#include <xxhash.h>

namespace {

// Large enough that a system call's cost vanishes beside the copy, small enough for a cache.
constexpr std::int64_t kPiece = 1024 * 1024;

// Lets the unique_ptr free the XXH3 state on every path, including when a read throws FileError
// partway through the loop.
struct StateDeleter {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

// Digests compare equal only when the size and both 64-bit halves match.
ContentDigest Finish(std::int64_t size, XXH128_hash_t hash) {
    return ContentDigest{size, hash.high64, hash.low64};
}

} // namespace

std::string ContentDigest::Hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    // The high word fills characters 0 to 15 and the low word fills 16 to 31, most significant
    // digit first. For example, high == 0x1F gives "000000000000001f" as the first sixteen
    // characters.
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[static_cast<size_t>(15 - i)] = kDigits[(high >> (4 * i)) & 0xF];
        text[static_cast<size_t>(31 - i)] = kDigits[(low >> (4 * i)) & 0xF];
    }
    return text;
}

ContentDigest DigestBytes(std::string_view bytes) {
    return Finish(static_cast<std::int64_t>(bytes.size()),
                  XXH3_128bits(bytes.data(), bytes.size()));
}

ContentDigest DigestRange(ThemeReader& reader, std::int64_t offset, std::int64_t size) {
    // A range of up to half a piece (512 KiB) is read whole and digested in one call. XXH3 gives
    // the same digest for the same bytes whether they arrive at once or streamed.
    if (size <= kPiece / 2)
        return DigestBytes(reader.ReadText(TextRef{offset, size}));
    std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
    // A state that cannot be made or reset is reported as an allocation failure, before any byte
    // is read.
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK)
        throw std::bad_alloc();
    const auto buffer = std::make_unique<char[]>(kPiece);
    for (std::int64_t done = 0; done < size;) {
        // For 2.5 MiB, the pieces are 1 MiB, 1 MiB and 0.5 MiB.
        const auto count = static_cast<size_t>(std::min<std::int64_t>(kPiece, size - done));
        reader.ReadBytes(offset + done, buffer.get(), count);
        XXH3_128bits_update(state.get(), buffer.get(), count);
        done += static_cast<std::int64_t>(count);
    }
    return Finish(size, XXH3_128bits_digest(state.get()));
}

ContentDigest DigestContent(ThemeReader& reader, const PackedFile& file) {
    // The block starts with its 32-bit size, so the content begins kInt32Size bytes after the
    // block offset.
    return DigestRange(reader, file.blockOffset + kInt32Size, file.size);
}
