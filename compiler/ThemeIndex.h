// SPDX-License-Identifier: MIT
#pragma once
// The rows of a theme file for a viewer that shows them as they are scrolled to: one walk checks
// the file and keeps a little of each line (two flags) and the offsets of every kStride-th line
// and index entry; any row is then read back from the nearest kept offset. A theme of millions
// of entries costs a few bytes a line, whatever the length of its lines.

#include "ThemeReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class LineKind {
    Plain,           // names no media file
    Packed,          // a media line whose file is packed
    LoadedAtRuntime, // a media line whose file was missing: loaded from disk at runtime
    PackedOnly,      // a packed file that no definition line stands for
};

struct ThemeRow {
    std::int64_t row = 0;
    std::int64_t line = -1; // the definition line's number from 0; -1 for PackedOnly
    LineKind kind = LineKind::Plain;
    TextRef text; // the definition line, or for PackedOnly the index name without its ","
    std::optional<PackedFile> packed;
};

class ThemeIndex {
public:
    static constexpr std::int64_t kStride = 256;

    // Walks and checks the whole theme. A definition line is packed when it is a media line and
    // the next index name not yet matched is that line, as a compile packs each media line it
    // finds in file order; index entries left over follow the lines as PackedOnly rows. Returns
    // the layout's first problem, after which the index holds nothing. Throws FileError.
    std::optional<ThemeProblem> Build(ThemeReader& reader);

    std::int64_t Lines() const { return lines_; }
    std::int64_t PackedFiles() const { return packedFiles_; }
    // Lines, then the packed files no line stands for.
    std::int64_t Rows() const { return lines_ + packedFiles_ - matched_; }

private:
    friend class ThemeRows;
    friend class ThemeIndexBuilder;
    struct LineMark {
        std::int64_t record = 0;  // where the line's ThemeRecord starts
        std::int64_t matched = 0; // the index entries matched by the lines before it
        std::int64_t entry = 0;   // where the first entry not yet matched starts
    };

    std::int64_t lines_ = 0;
    std::int64_t packedFiles_ = 0;
    std::int64_t matched_ = 0;
    std::vector<LineMark> lineMarks_;      // line n * kStride
    std::vector<std::int64_t> entryMarks_; // index entry n * kStride
    std::vector<bool> packed_;             // per line
    std::vector<bool> media_;              // per line
};

// Reads the rows of an index over a reader of the same file. Rows asked for one after another
// are read on from the last; any other from the nearest kept offset. Not shared between threads:
// each thread reads through a ThemeRows and a reader of its own.
class ThemeRows {
public:
    ThemeRows(const ThemeIndex& index, ThemeReader& reader) : index_(index), reader_(reader) {}

    // How much of a packed row's file is read: all of it, or only what the index says (its
    // size left at -1), which reads none of the image data when every row is read in turn.
    enum class Read { Whole, IndexOnly };
    // Row `row`, from 0 below index.Rows(). Throws FileError.
    ThemeRow Row(std::int64_t row, Read read = Read::Whole);
    ThemeReader& Reader() { return reader_; }

private:
    struct Cursor {
        std::int64_t item = -1; // line or entry number
        std::int64_t offset = 0;
        std::int64_t matched = 0;
        std::int64_t entry = 0;
    };
    ThemeRow LineRow(std::int64_t line, Read read);
    ThemeRow PackedOnlyRow(std::int64_t row, Read read);
    PackedFile PackedAt(int index, std::int64_t entryOffset, Read read);

    const ThemeIndex& index_;
    ThemeReader& reader_;
    Cursor lineCursor_;
    Cursor entryCursor_;
};

// Whether `text` in the file is a media line, read in pieces so that a long line is never
// held whole. Throws FileError.
bool IsMediaText(ThemeReader& reader, const TextRef& text);
// Whether two texts in the file hold the same bytes, read in pieces. Throws FileError.
bool SameText(ThemeReader& reader, const TextRef& a, const TextRef& b);
// The name text of `file`, or the index name `name`, without its trailing ",".
TextRef PackedLineText(const PackedFile& file);
TextRef PackedLineText(const TextRef& name);
