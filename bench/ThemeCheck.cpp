// SPDX-License-Identifier: MIT
#include "ThemeCheck.h"

#include "ThemeFormat.h"

#include <fstream>
#include <vector>

namespace {

// Wraps a binary input stream. Every read reports a short or failed read as false, and the stream
// then stays failed, so each later read also returns false.
class ThemeInput {
public:
    explicit ThemeInput(const std::string& path) : in_(path, std::ios::binary) {}
    bool Good() const { return static_cast<bool>(in_); }
    std::int64_t Position() { return static_cast<std::int64_t>(in_.tellg()); }

    bool Int32(std::int32_t& value) {
        unsigned char bytes[4];
        if (!in_.read(reinterpret_cast<char*>(bytes), 4))
            return false;
        value = DecodeInt32(bytes);
        return true;
    }
    bool Bytes(std::string& text, size_t size) {
        text.resize(size);
        return static_cast<bool>(in_.read(text.data(), static_cast<std::streamsize>(size)));
    }
    bool Counted(std::string& text) {
        std::int32_t size;
        // The length is checked for a negative value before it is cast to size_t, where a negative
        // length would become an enormous size.
        return Int32(size) && size >= 0 && Bytes(text, static_cast<size_t>(size));
    }
    // Peeks without consuming, so it is true only when no byte at all follows the last record.
    bool AtEnd() { return in_.peek() == std::ifstream::traits_type::eof(); }

private:
    std::ifstream in_;
};

// Compares the next `size` bytes of the theme with the media file, a chunk at a time.
bool SameAsFile(ThemeInput& theme, const std::string& path, size_t size) {
    std::ifstream media(path, std::ios::binary);
    // The 1 MiB buffer is reused for every chunk; a 2.5 MiB block is compared as chunks of 1, 1
    // and 0.5 MiB.
    std::vector<char> expected(1 << 20);
    std::string actual;
    while (size > 0) {
        size_t chunk = std::min(size, expected.size());
        if (!media.read(expected.data(), static_cast<std::streamsize>(chunk)) ||
            !theme.Bytes(actual, chunk) || actual.compare(0, chunk, expected.data(), chunk) != 0)
            return false;
        size -= chunk;
    }
    // After exactly `size` bytes the media file must be at its end, so a media file longer than
    // its block also counts as a difference.
    return media.peek() == std::ifstream::traits_type::eof();
}

} // namespace

std::string CheckTheme(const std::string& themePath, const Workload& workload) {
    ThemeInput theme(themePath);
    if (!theme.Good())
        return "cannot open " + themePath;
    std::int32_t indexStart, themeStart;
    if (!theme.Int32(indexStart) || !theme.Int32(themeStart))
        return "no header";
    const size_t blocks = workload.mediaPaths.size();
    // Every block is a size field followed by fileSize bytes, since all media files of a workload
    // share one size.
    const std::int64_t blockData =
        static_cast<std::int64_t>(blocks) *
        (kInt32Size + static_cast<std::int64_t>(workload.shape.fileSize));
    if (indexStart != kHeaderSize + blockData)
        return "IndexStart is " + std::to_string(indexStart);

    std::vector<std::int64_t> offsets;
    for (size_t i = 0; i < blocks; ++i) {
        // Recorded before the size field, so each index entry must point at the start of its
        // block's size field.
        offsets.push_back(theme.Position());
        std::int32_t size;
        if (!theme.Int32(size) || static_cast<std::uint64_t>(size) != workload.shape.fileSize)
            return "image block " + std::to_string(i) + " has the wrong size";
        if (!SameAsFile(theme, workload.folder + "/" + workload.mediaPaths[i],
                        static_cast<size_t>(size)))
            return "image block " + std::to_string(i) + " differs from " + workload.mediaPaths[i];
    }
    std::string text;
    for (size_t i = 0; i < blocks; ++i) {
        std::int32_t offset;
        // Each index text is the found line plus a trailing comma, and its offset must equal the
        // position recorded for the same block.
        if (!theme.Counted(text) || text != workload.foundLines[i] + "," || !theme.Int32(offset) ||
            offset != offsets[i])
            return "index entry " + std::to_string(i) + " is wrong";
    }
    // The theme records must begin exactly where the index ends.
    if (theme.Position() != themeStart)
        return "ThemeStart is " + std::to_string(themeStart);
    for (size_t i = 0; i < workload.lines.size(); ++i)
        if (!theme.Counted(text) || text != workload.lines[i])
            return "theme record " + std::to_string(i) + " is wrong";
    if (!theme.AtEnd())
        return "bytes after the last theme record";
    return {};
}
