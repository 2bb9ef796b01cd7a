// SPDX-License-Identifier: MIT
#include "ThemeReader.h"

#include "FileError.h"
#include "ThemeFormat.h"

#include <algorithm>
#include <cstring>

namespace {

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

ThemeProblem Problem(std::int64_t offset, std::string text) {
    return ThemeProblem{offset, std::move(text)};
}

std::string Num(std::int64_t value) {
    return std::to_string(value);
}

} // namespace

std::string ThemeProblem::Describe() const {
    return "offset " + Num(offset) + ": " + text;
}

std::string_view PackedLine(std::string_view indexName) {
    if (!indexName.empty() && indexName.back() == kIndexNameEnd)
        indexName.remove_suffix(1);
    return indexName;
}

FileThemeSource::FileThemeSource(File file)
    : file_(std::move(file)), size_(static_cast<std::int64_t>(file_.Size())),
      window_(new char[ThemeReader::kChunkSize]) {}

void FileThemeSource::ReadDirect(std::int64_t offset, void* buffer, size_t count) {
    if (offset < 0)
        throw ShortReadError();
    file_.ReadExactAt(buffer, count, static_cast<std::uint64_t>(offset));
}

void FileThemeSource::ReadAt(std::int64_t offset, void* buffer, size_t count) {
    if (count >= ThemeReader::kChunkSize / 2) {
        ReadDirect(offset, buffer, count);
        return;
    }
    // The walk reads many small fields in order; one read-ahead serves a run of them.
    bool inWindow =
        offset >= windowStart_ && offset + static_cast<std::int64_t>(count) <=
                                      windowStart_ + static_cast<std::int64_t>(windowLength_);
    if (!inWindow) {
        if (offset < 0 || offset + static_cast<std::int64_t>(count) > size_)
            throw ShortReadError();
        windowStart_ = offset;
        windowLength_ =
            static_cast<size_t>(std::min<std::int64_t>(ThemeReader::kChunkSize, size_ - offset));
        ReadDirect(windowStart_, window_.get(), windowLength_);
    }
    std::memcpy(buffer, window_.get() + (offset - windowStart_), count);
}

ThemeReader::ThemeReader(std::unique_ptr<ThemeSource> source) : source_(std::move(source)) {}

ThemeReader ThemeReader::OpenFile(const std::string& path) {
    return ThemeReader(std::make_unique<FileThemeSource>(File::OpenForReading(path)));
}

ThemeReader ThemeReader::FromBuffer(std::string_view bytes) {
    return ThemeReader(std::make_unique<BufferThemeSource>(bytes));
}

std::int32_t ThemeReader::ReadInt32(std::int64_t offset) {
    unsigned char bytes[4];
    source_->ReadAt(offset, bytes, sizeof bytes);
    return DecodeInt32(bytes);
}

std::string ThemeReader::ReadText(const TextRef& text) {
    std::string bytes(static_cast<size_t>(text.length), '\0');
    if (text.length > 0)
        source_->ReadAt(text.offset, bytes.data(), bytes.size());
    return bytes;
}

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

std::optional<ThemeProblem> ThemeReader::Check() {
    ThemeVisitor none;
    return Walk(none);
}

std::optional<ThemeProblem> ThemeReader::Walk(ThemeVisitor& visitor) {
    const std::int64_t size = Size();
    if (size < kHeaderSize)
        return Problem(0, "the file has " + Num(size) + " bytes, too few for the " +
                              Num(kHeaderSize) + "-byte header");
    if (size > kMaxThemeSize)
        return Problem(kMaxThemeSize,
                       "the file has " + Num(size) + " bytes; a theme file stays below 2 GiB");
    const std::int64_t indexStart = ReadInt32(0);
    const std::int64_t themeStart = ReadInt32(kInt32Size);
    if (indexStart < kHeaderSize)
        return Problem(0, "IndexStart " + Num(indexStart) + " lies inside the header");
    if (indexStart > size)
        return Problem(0, "IndexStart " + Num(indexStart) + " lies past the end of the file (" +
                              Num(size) + " bytes)");
    if (themeStart < indexStart)
        return Problem(kInt32Size, "ThemeStart " + Num(themeStart) + " comes before IndexStart " +
                                       Num(indexStart));
    if (themeStart > size)
        return Problem(kInt32Size, "ThemeStart " + Num(themeStart) +
                                       " lies past the end of the file (" + Num(size) + " bytes)");
    visitor.OnHeader(static_cast<std::int32_t>(indexStart), static_cast<std::int32_t>(themeStart));
    if (auto problem = WalkPacked(visitor, indexStart, themeStart))
        return problem;
    return WalkDefinition(visitor, themeStart);
}

// Walks the image blocks and the index entries side by side, since entry N must lead to block N.
std::optional<ThemeProblem> ThemeReader::WalkPacked(ThemeVisitor& visitor, std::int64_t indexStart,
                                                    std::int64_t themeStart) {
    std::int64_t block = kHeaderSize;
    std::int64_t entry = indexStart;
    std::int64_t previousTarget = -1;
    for (int n = 0; block < indexStart || entry < themeStart; ++n) {
        const std::string blockName = "image block " + Num(n);
        const std::string entryName = "index entry " + Num(n);
        if (block >= indexStart)
            return Problem(entry,
                           entryName + " has no image block (the image data holds " + Num(n) + ")");
        if (block + kInt32Size > indexStart)
            return Problem(block,
                           blockName + ": its size field runs past IndexStart " + Num(indexStart));
        const std::int64_t size = ReadInt32(block);
        if (size < 0)
            return Problem(block, blockName + " has a negative size " + Num(size));
        if (block + kInt32Size + size > indexStart)
            return Problem(block, blockName + " of " + Num(size) + " bytes runs past IndexStart " +
                                      Num(indexStart));
        if (entry >= themeStart)
            return Problem(block,
                           blockName + " has no index entry (the index holds " + Num(n) + ")");

        if (entry + kInt32Size > themeStart)
            return Problem(entry,
                           entryName + ": its name length runs past ThemeStart " + Num(themeStart));
        const std::int64_t length = ReadInt32(entry);
        if (length < 0)
            return Problem(entry, entryName + " has a negative name length " + Num(length));
        const std::int64_t offsetField = entry + kInt32Size + length;
        if (offsetField + kInt32Size > themeStart)
            return Problem(entry, entryName + " with a name of " + Num(length) +
                                      " bytes runs past ThemeStart " + Num(themeStart));
        char last = 0;
        if (length > 0)
            source_->ReadAt(offsetField - 1, &last, 1);
        if (last != kIndexNameEnd)
            return Problem(entry + kInt32Size,
                           entryName + ": its name does not end with \"" + kIndexNameEnd + "\"");
        const std::int64_t target = ReadInt32(offsetField);
        if (target <= previousTarget)
            return Problem(offsetField, entryName + ": offset " + Num(target) +
                                            " does not follow the previous offset " +
                                            Num(previousTarget));
        if (target >= indexStart)
            return Problem(offsetField, entryName + ": offset " + Num(target) +
                                            " is not below IndexStart " + Num(indexStart));
        if (target != block)
            return Problem(offsetField, entryName + ": offset " + Num(target) + " is not " +
                                            blockName + ", which starts at " + Num(block));

        PackedFile file;
        file.index = n;
        file.entryOffset = entry;
        file.name = TextRef{entry + kInt32Size, length};
        file.blockOffset = block;
        file.size = size;
        visitor.OnPackedFile(file);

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
    for (std::int64_t n = 0; record < size; ++n) {
        const std::string recordName = "theme record " + Num(n);
        if (record + kInt32Size > size)
            return Problem(record, Num(size - record) +
                                       " bytes after the last theme record are too few for "
                                       "another one");
        const std::int64_t length = ReadInt32(record);
        if (length < 0)
            return Problem(record, recordName + " has a negative length " + Num(length));
        if (record + kInt32Size + length > size)
            return Problem(record, recordName + " of " + Num(length) +
                                       " bytes runs past the end of the file (" + Num(size) +
                                       " bytes)");
        visitor.OnDefinitionLine(TextRef{record + kInt32Size, length});
        record += kInt32Size + length;
    }
    return std::nullopt;
}
