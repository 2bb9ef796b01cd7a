// SPDX-License-Identifier: MIT
#pragma once
// A theme reader over bytes in memory: tests and the fuzzer give the reader hand-made or mutated
// files without writing them out. The bytes are read through the same read-ahead windows as a
// file, and the source counts what it reads, as a file would be read.

#include "ThemeReader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace testsupport {

class BufferThemeSource : public ReadAheadSource {
public:
    explicit BufferThemeSource(std::string_view bytes)
        : ReadAheadSource(static_cast<std::int64_t>(bytes.size())), bytes_(bytes) {}

    // What went through the windows to the bytes: the reads a file would see.
    std::int64_t BytesRead() const { return bytesRead_; }
    std::int64_t Reads() const { return reads_; }

protected:
    void Fill(std::int64_t offset, void* buffer, size_t count) override {
        std::memcpy(buffer, bytes_.data() + offset, count);
        bytesRead_ += static_cast<std::int64_t>(count);
        ++reads_;
    }

private:
    std::string_view bytes_;
    std::int64_t bytesRead_ = 0;
    std::int64_t reads_ = 0;
};

// Reads `bytes`, which must outlive the reader.
inline ThemeReader ReaderOverBytes(std::string_view bytes) {
    return ThemeReader(std::make_unique<BufferThemeSource>(bytes));
}

} // namespace testsupport
