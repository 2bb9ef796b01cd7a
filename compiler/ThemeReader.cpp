// SPDX-License-Identifier: MIT
#include "ThemeReader.h"

#include "FileError.h"
#include "ThemeFormat.h"

#include <algorithm>
#include <cstring>

namespace {

ThemeProblem Problem(std::int64_t offset, std::string text) {
    return ThemeProblem{offset, std::move(text)};
}

} // namespace

std::string ThemeProblem::Describe() const {
    return "offset " + std::to_string(offset) + ": " + text;
}

std::string_view PackedLine(std::string_view indexName) {
    if (!indexName.empty() && indexName.back() == kIndexNameEnd)
        indexName.remove_suffix(1);
    return indexName;
}

// Checks the range before any window is searched, so Fill only ever sees bytes inside the file.
// The end test is written as count > size_ - offset rather than offset + count > size_ so that a
// huge count cannot overflow; offset > size_ goes first so the subtraction is never negative. A
// read of zero bytes at offset == size_ passes.
void ReadAheadSource::ReadAt(std::int64_t offset, void* buffer, size_t count) {
    if (offset < 0 || offset > size_ || static_cast<std::int64_t>(count) > size_ - offset)
        throw ShortReadError();
    // Reads of kChunkSize / 2 or more (32 KiB with a 64 KiB chunk) skip the windows: copying them
    // through a window would only push out a stream's read-ahead.
    if (count >= ThemeReader::kChunkSize / 2) {
        Fill(offset, buffer, count);
        return;
    }
    const auto end = offset + static_cast<std::int64_t>(count);
    Window* window = nullptr;
    // A window with length 0 is free. A hit needs the whole range inside one window; when several
    // hold it, the last in the array is used.
    for (Window& candidate : windows_)
        if (candidate.length > 0 && offset >= candidate.start &&
            end <= candidate.start + static_cast<std::int64_t>(candidate.length))
            window = &candidate;
    if (!window)
        window = &Load(offset, count);
    // The stamp from the rising uses_ counter is what Load compares to find the window used
    // longest ago.
    window->lastUse = ++uses_;
    std::memcpy(buffer, window->bytes.get() + (offset - window->start), count);
}

ReadAheadSource::Window& ReadAheadSource::Load(std::int64_t offset, size_t count) {
    // The stream this read belongs to is the one whose window starts nearest below it: each
    // stream moves forward in a section of its own.
    Window* below = nullptr;
    for (Window& candidate : windows_)
        if (candidate.length > 0 && candidate.start <= offset &&
            (!below || candidate.start > below->start))
            below = &candidate;
    auto end = [](const Window& window) {
        return window.start + static_cast<std::int64_t>(window.length);
    };
    // Example: with `below` covering [0, 65536), a read at 65540 is within kRunOn (4 KiB) of its
    // end and runs on; a read at 80000 is a jump.
    const bool runsOn = below && offset <= end(*below) + kRunOn;
    Window* window = runsOn ? below : nullptr;
    // A stream that starts, or jumps ahead: a free window first, so that one stream's jump never
    // takes another stream's window, else its own, else the one used longest ago.
    for (Window& candidate : windows_)
        if (!window && candidate.length == 0)
            window = &candidate;
    if (!window)
        window = below;
    // Reached only when no window is free and none starts at or below offset. Of equal stamps, the
    // first in the array is taken.
    if (!window) {
        window = &windows_[0];
        for (Window& candidate : windows_)
            if (candidate.lastUse < window->lastUse)
                window = &candidate;
    }
    // The window grows only when it is `below` refilled for a read less than one window length
    // past its end. Example: 64 KiB, then 128 KiB, 256 KiB, up to kReadAhead. A longer jump falls
    // back to kChunkSize.
    size_t length = ThemeReader::kChunkSize;
    if (window == below && offset < end(*below) + static_cast<std::int64_t>(below->length))
        length = std::min(kReadAhead, 2 * below->length);
    // Running on, the window keeps the last bytes of the one before: a record read from its end
    // back to its start (a name's last byte, then the name) stays in one window.
    const std::int64_t start =
        runsOn ? std::max(below->start, std::min(offset, end(*below)) - kRunOn) : offset;
    // The window is stretched to cover the whole request if needed, then capped at the file's end.
    // The cap cannot cut the request, since ReadAt has already checked offset + count <= size_.
    length = static_cast<size_t>(std::min<std::int64_t>(
        std::max<std::int64_t>(static_cast<std::int64_t>(length),
                               offset - start + static_cast<std::int64_t>(count)),
        size_ - start));
    // A window's buffer is only replaced when too small, so each window keeps the largest buffer
    // it has needed.
    if (window->capacity < length) {
        window->bytes = std::make_unique<char[]>(length);
        window->capacity = length;
    }
    // Cleared before Fill: if Fill throws, the window counts as free instead of claiming bytes it
    // never received.
    window->length = 0;
    Fill(start, window->bytes.get(), length);
    window->start = start;
    window->length = length;
    return *window;
}

FileThemeSource::FileThemeSource(File file)
    : FileThemeSource(std::make_shared<File>(std::move(file))) {}

// The size is taken once here, and every later bounds check in ReadAt uses this value.
FileThemeSource::FileThemeSource(std::shared_ptr<File> file)
    : ReadAheadSource(static_cast<std::int64_t>(file->Size())), file_(std::move(file)) {}

void FileThemeSource::Fill(std::int64_t offset, void* buffer, size_t count) {
    file_->ReadExactAt(buffer, count, static_cast<std::uint64_t>(offset));
}

ThemeReader::ThemeReader(std::unique_ptr<ThemeSource> source) : source_(std::move(source)) {}

ThemeReader ThemeReader::OpenFile(const std::string& path) {
    return ThemeReader(std::make_unique<FileThemeSource>(File::OpenForReading(path)));
}

std::int32_t ThemeReader::ReadInt32(std::int64_t offset) {
    unsigned char bytes[4];
    source_->ReadAt(offset, bytes, sizeof bytes);
    return DecodeInt32(bytes);
}

// With a zero length no read is made and the result is an empty string.
std::string ThemeReader::ReadText(const TextRef& text) {
    std::string bytes(static_cast<size_t>(text.length), '\0');
    if (text.length > 0)
        source_->ReadAt(text.offset, bytes.data(), bytes.size());
    return bytes;
}

// The one buffer is reused for every piece, so the view handed to `sink` is valid only during that
// call. Content starts just past the block's 4-byte size field.
void ThemeReader::ReadContent(const PackedFile& file,
                              const std::function<void(std::string_view)>& sink) {
    std::string chunk(std::min<std::int64_t>(kChunkSize, file.size), '\0');
    std::int64_t offset = file.blockOffset + kInt32Size;
    for (std::int64_t left = file.size; left > 0;) {
        auto count = static_cast<size_t>(std::min<std::int64_t>(left, kChunkSize));
        source_->ReadAt(offset, chunk.data(), count);
        sink(std::string_view(chunk.data(), count));
        offset += static_cast<std::int64_t>(count);
        left -= static_cast<std::int64_t>(count);
    }
}

PackedFile ThemeReader::PackedFileAt(int index, std::int64_t entryOffset) {
    PackedFile file = IndexEntryAt(index, entryOffset);
    file.size = ReadInt32(file.blockOffset);
    return file;
}

PackedFile ThemeReader::IndexEntryAt(int index, std::int64_t entryOffset) {
    PackedFile file;
    file.index = index;
    file.entryOffset = entryOffset;
    file.name = IndexNameAt(entryOffset);
    // The entry's offset field is the 4 bytes right after the name. Example: an entry at 100 with
    // a 6-byte name has its name at [104, 110) and NextEntry 114; 114 - 4 = 110 is the field.
    file.blockOffset = ReadInt32(NextEntry(file.name) - kInt32Size);
    file.size = -1;
    return file;
}

// An entry starts with its name length as 4 bytes, then the name.
TextRef ThemeReader::IndexNameAt(std::int64_t entryOffset) {
    return TextRef{entryOffset + kInt32Size, ReadInt32(entryOffset)};
}

TextRef ThemeReader::DefinitionLineAt(std::int64_t recordOffset) {
    return TextRef{recordOffset + kInt32Size, ReadInt32(recordOffset)};
}

// Walks with a visitor that ignores every part, so only the checks run.
std::optional<ThemeProblem> ThemeReader::Check() {
    ThemeVisitor none;
    return Walk(none);
}

// The file is laid out as the header, then image blocks up to IndexStart, then the index up to
// ThemeStart, then theme records to the end. The size is bounded before the header is read, so the
// 4-byte header fields can address the whole file.
std::optional<ThemeProblem> ThemeReader::Walk(ThemeVisitor& visitor) {
    const std::int64_t size = Size();
    if (size < kHeaderSize)
        return Problem(0, "the file has " + std::to_string(size) + " bytes, too few for the " +
                              std::to_string(kHeaderSize) + "-byte header");
    if (size > kMaxThemeSize)
        return Problem(kMaxThemeSize, "the file has " + std::to_string(size) +
                                          " bytes; a theme file stays below 2 GiB");
    const std::int64_t indexStart = ReadInt32(0);
    const std::int64_t themeStart = ReadInt32(kInt32Size);
    if (indexStart < kHeaderSize)
        return Problem(0, "IndexStart " + std::to_string(indexStart) + " lies inside the header");
    if (indexStart > size)
        return Problem(0, "IndexStart " + std::to_string(indexStart) +
                              " lies past the end of the file (" + std::to_string(size) +
                              " bytes)");
    if (themeStart < indexStart)
        return Problem(kInt32Size, "ThemeStart " + std::to_string(themeStart) +
                                       " comes before IndexStart " + std::to_string(indexStart));
    if (themeStart > size)
        return Problem(kInt32Size, "ThemeStart " + std::to_string(themeStart) +
                                       " lies past the end of the file (" + std::to_string(size) +
                                       " bytes)");
    // Both values were read as 32-bit fields, so the casts keep them as they were.
    visitor.OnHeader(static_cast<std::int32_t>(indexStart), static_cast<std::int32_t>(themeStart));
    // The packed sections come first, and the first problem in them ends the walk before any
    // definition line is visited.
    if (auto problem = WalkPacked(visitor, indexStart, themeStart))
        return problem;
    return WalkDefinition(visitor, themeStart);
}

// Walks the image blocks and the index entries side by side, since entry N must lead to block N.
std::optional<ThemeProblem> ThemeReader::WalkPacked(ThemeVisitor& visitor, std::int64_t indexStart,
                                                    std::int64_t themeStart) {
    // Each pass takes one block and one entry. The loop goes on while either section has bytes
    // left, so a count mismatch shows as a problem on whichever side runs out first.
    std::int64_t block = kHeaderSize;
    std::int64_t entry = indexStart;
    std::int64_t previousTarget = -1;
    for (int n = 0; block < indexStart || entry < themeStart; ++n) {
        // Named only for a problem: the walk must not build text for each of millions of entries.
        auto blockName = [n] { return "image block " + std::to_string(n); };
        auto entryName = [n] { return "index entry " + std::to_string(n); };
        if (block >= indexStart)
            return Problem(entry, entryName() + " has no image block (the image data holds " +
                                      std::to_string(n) + ")");
        // Each field is checked to fit in its section before it is read, so no read strays outside
        // the block area or the index.
        if (block + kInt32Size > indexStart)
            return Problem(block, blockName() + ": its size field runs past IndexStart " +
                                      std::to_string(indexStart));
        const std::int64_t size = ReadInt32(block);
        if (size < 0)
            return Problem(block, blockName() + " has a negative size " + std::to_string(size));
        // Sizes come from 32-bit fields, so block + 4 + size cannot overflow the 64-bit sum.
        if (block + kInt32Size + size > indexStart)
            return Problem(block, blockName() + " of " + std::to_string(size) +
                                      " bytes runs past IndexStart " + std::to_string(indexStart));
        if (entry >= themeStart)
            return Problem(block, blockName() + " has no index entry (the index holds " +
                                      std::to_string(n) + ")");

        if (entry + kInt32Size > themeStart)
            return Problem(entry, entryName() + ": its name length runs past ThemeStart " +
                                      std::to_string(themeStart));
        const std::int64_t length = ReadInt32(entry);
        if (length < 0)
            return Problem(entry,
                           entryName() + " has a negative name length " + std::to_string(length));
        const std::int64_t offsetField = entry + kInt32Size + length;
        if (offsetField + kInt32Size > themeStart)
            return Problem(entry, entryName() + " with a name of " + std::to_string(length) +
                                      " bytes runs past ThemeStart " + std::to_string(themeStart));
        // An empty name leaves `last` at 0 and is refused like a name without its end mark.
        char last = 0;
        if (length > 0)
            source_->ReadAt(offsetField - 1, &last, 1);
        if (last != kIndexNameEnd)
            return Problem(entry + kInt32Size,
                           entryName() + ": its name does not end with \"" + kIndexNameEnd + "\"");
        const std::int64_t target = ReadInt32(offsetField);
        // Blocks always move forward, so an offset equal to its block also rises. This check comes
        // first so that an offset that goes back is reported as such, not as a mismatch.
        if (target <= previousTarget)
            return Problem(offsetField, entryName() + ": offset " + std::to_string(target) +
                                            " does not follow the previous offset " +
                                            std::to_string(previousTarget));
        if (target >= indexStart)
            return Problem(offsetField, entryName() + ": offset " + std::to_string(target) +
                                            " is not below IndexStart " +
                                            std::to_string(indexStart));
        if (target != block)
            return Problem(offsetField, entryName() + ": offset " + std::to_string(target) +
                                            " is not " + blockName() + ", which starts at " +
                                            std::to_string(block));

        // The visitor sees a packed file only after every check on its block and entry has passed.
        PackedFile file;
        file.index = n;
        file.entryOffset = entry;
        file.name = TextRef{entry + kInt32Size, length};
        file.blockOffset = block;
        file.size = size;
        visitor.OnPackedFile(file);

        // Example: a block at 8 of size 10 puts the next block at 22. The next entry begins right
        // after this one's offset field.
        previousTarget = target;
        block += kInt32Size + size;
        entry = offsetField + kInt32Size;
    }
    return std::nullopt;
}

std::optional<ThemeProblem> ThemeReader::WalkDefinition(ThemeVisitor& visitor,
                                                        std::int64_t themeStart) {
    const std::int64_t size = Size();
    std::int64_t record = themeStart;
    // Records must end exactly at the file's end. Example: a 100-byte file with a record at 98
    // leaves 2 bytes, too few for a length, and that is a problem.
    for (std::int64_t n = 0; record < size; ++n) {
        auto recordName = [n] { return "theme record " + std::to_string(n); };
        if (record + kInt32Size > size)
            return Problem(record, std::to_string(size - record) +
                                       " bytes after the last theme record are too few for "
                                       "another one");
        const std::int64_t length = ReadInt32(record);
        if (length < 0)
            return Problem(record,
                           recordName() + " has a negative length " + std::to_string(length));
        if (record + kInt32Size + length > size)
            return Problem(record, recordName() + " of " + std::to_string(length) +
                                       " bytes runs past the end of the file (" +
                                       std::to_string(size) + " bytes)");
        // Only the line's place is passed, not its bytes, so a walk never holds a long line in
        // memory.
        visitor.OnDefinitionLine(TextRef{record + kInt32Size, length});
        record += kInt32Size + length;
    }
    return std::nullopt;
}
