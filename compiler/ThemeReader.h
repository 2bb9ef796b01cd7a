// SPDX-License-Identifier: MIT
#pragma once
// Reads a theme file back and checks every invariant of its layout. Any bytes are accepted: a
// broken file yields a ThemeProblem naming the offset and the fault, never a crash, a hang or an
// allocation beyond the file. Sections are walked with positioned reads, never loaded whole.

#include "File.h"
#include "ThemeFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Where the reader's bytes come from.
class ThemeSource {
public:
    virtual ~ThemeSource() = default;
    virtual std::int64_t Size() const = 0;
    // Reads exactly `count` bytes at `offset`; throws FileError on failure or a short read.
    virtual void ReadAt(std::int64_t offset, void* buffer, size_t count) = 0;
};

// The bytes of a CountedString inside the file: `length` bytes at `offset`.
struct TextRef {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

// One packed media file: an IndexEntry and the ImageBlock it leads to.
struct PackedFile {
    int index = 0;                // position in the index, from 0
    std::int64_t entryOffset = 0; // where its IndexEntry starts
    TextRef name;                 // the index name, with its trailing ","
    std::int64_t blockOffset = 0; // where its ImageBlock's size field is
    std::int64_t size = 0;        // bytes of content, at blockOffset + 4
};

struct ThemeProblem {
    std::int64_t offset = 0;
    std::string text;

    // "offset N: text".
    std::string Describe() const;
};

// Told about each part of the file once the reader has checked it, in file order: the header,
// then each packed file, then each definition line. May throw; the walk then ends with it.
class ThemeVisitor {
public:
    virtual ~ThemeVisitor() = default;
    virtual void OnHeader(std::int32_t /*indexStart*/, std::int32_t /*themeStart*/) {}
    virtual void OnPackedFile(const PackedFile& /*file*/) {}
    virtual void OnDefinitionLine(const TextRef& /*line*/) {}
};

class ThemeReader {
public:
    static constexpr size_t kChunkSize = 64 * 1024;

    explicit ThemeReader(std::unique_ptr<ThemeSource> source);
    // Reads the theme file at `path`; throws FileError when it cannot be opened.
    static ThemeReader OpenFile(const std::string& path);

    std::int64_t Size() const { return source_->Size(); }

    // Walks and checks the whole file; returns the first problem, or nothing when the layout
    // holds. Throws FileError when a read fails.
    std::optional<ThemeProblem> Walk(ThemeVisitor& visitor);
    std::optional<ThemeProblem> Check();

    // The bytes of `text`, which a walk has checked to lie inside the file. Throws FileError.
    std::string ReadText(const TextRef& text);
    // Reads exactly `count` bytes at `offset`, which must lie inside the file. Throws FileError.
    void ReadBytes(std::int64_t offset, void* buffer, size_t count) {
        source_->ReadAt(offset, buffer, count);
    }
    // Hands the content of `file` to `sink` in pieces of at most kChunkSize. Throws FileError.
    void ReadContent(const PackedFile& file, const std::function<void(std::string_view)>& sink);

    // Random access for a reader that keeps only some offsets of a walk: the packed file whose
    // IndexEntry starts at `entryOffset`, and the definition line whose ThemeRecord starts at
    // `recordOffset`, both places a walk of this file has checked. Throws FileError.
    PackedFile PackedFileAt(int index, std::int64_t entryOffset);
    // The same from the index alone, without a look at the block: its size is left at -1.
    PackedFile IndexEntryAt(int index, std::int64_t entryOffset);
    TextRef DefinitionLineAt(std::int64_t recordOffset);
    // The index name of the IndexEntry at `entryOffset`, without a look at its block.
    TextRef IndexNameAt(std::int64_t entryOffset);
    // Where the IndexEntry after the one of `file`, or of the index name `name`, starts.
    static std::int64_t NextEntry(const PackedFile& file) { return NextEntry(file.name); }
    static std::int64_t NextEntry(const TextRef& name) {
        return name.offset + name.length + kInt32Size;
    }

private:
    std::int32_t ReadInt32(std::int64_t offset);
    std::optional<ThemeProblem> WalkPacked(ThemeVisitor& visitor, std::int64_t indexStart,
                                           std::int64_t themeStart);
    std::optional<ThemeProblem> WalkDefinition(ThemeVisitor& visitor, std::int64_t themeStart);

    std::unique_ptr<ThemeSource> source_;
};

// Positioned reads served from read-ahead windows that follow the walks' forward streams: the
// image blocks and the index side by side, then the definition text with the index read again
// beside it. A read that runs on past a window doubles the window it loads, up to kReadAhead;
// any other loads kChunkSize. So a walk reads each byte about once, in reads of 1 MiB, and a look
// at one row reads little. Reads of half a chunk or more go straight to the file.
class ReadAheadSource : public ThemeSource {
public:
    static constexpr size_t kReadAhead = 1024 * 1024;
    static constexpr int kWindows = 4;
    // A read that starts this little past a window's end runs on from it: the next record of the
    // same stream, not a stream of its own.
    static constexpr std::int64_t kRunOn = 4 * 1024;

    explicit ReadAheadSource(std::int64_t size) : size_(size) {}
    std::int64_t Size() const final { return size_; }
    void ReadAt(std::int64_t offset, void* buffer, size_t count) final;

protected:
    // Reads exactly `count` bytes at `offset`, which lie inside the file. Throws FileError.
    virtual void Fill(std::int64_t offset, void* buffer, size_t count) = 0;

private:
    struct Window {
        std::unique_ptr<char[]> bytes;
        size_t capacity = 0;
        std::int64_t start = 0;
        size_t length = 0;
        std::uint64_t lastUse = 0;
    };
    Window& Load(std::int64_t offset, size_t count);

    std::int64_t size_;
    Window windows_[kWindows];
    std::uint64_t uses_ = 0;
};

// A theme file read through read-ahead windows of its own.
class FileThemeSource : public ReadAheadSource {
public:
    explicit FileThemeSource(File file);
    // Reads `file` beside other sources of it, each with windows of its own: positioned reads
    // leave the file's position alone, so readers on several threads may share one open file.
    explicit FileThemeSource(std::shared_ptr<File> file);

protected:
    void Fill(std::int64_t offset, void* buffer, size_t count) override;

private:
    std::shared_ptr<File> file_;
};

// The index name of a packed file without its trailing ",": the definition line it was packed for.
std::string_view PackedLine(std::string_view indexName);
