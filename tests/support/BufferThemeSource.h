// SPDX-License-Identifier: MIT
#pragma once
// A theme reader over bytes in memory: tests and the fuzzer give the reader hand-made or mutated
// files without writing them out.

#include "FileError.h"
#include "ThemeReader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace testsupport {

class BufferThemeSource : public ThemeSource {
public:
    explicit BufferThemeSource(std::string_view bytes) : bytes_(bytes) {}
    std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    void ReadAt(std::int64_t offset, void* buffer, size_t count) override {
        if (offset < 0 || static_cast<std::uint64_t>(offset) > bytes_.size() ||
            count > bytes_.size() - static_cast<size_t>(offset))
            throw ShortReadError();
        std::memcpy(buffer, bytes_.data() + offset, count);
    }

private:
    std::string_view bytes_;
};

// Reads `bytes`, which must outlive the reader.
inline ThemeReader ReaderOverBytes(std::string_view bytes) {
    return ThemeReader(std::make_unique<BufferThemeSource>(bytes));
}

} // namespace testsupport
