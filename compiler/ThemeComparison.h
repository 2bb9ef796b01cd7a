// SPDX-License-Identifier: MIT
#pragma once
// What changed between two theme files, as their authors think of it: the definition lines
// removed and added (a shortest edit script of the definition text), and for each media line in
// both, whether its packed bytes changed or it is packed in one and loaded from disk at runtime
// in the other. Each theme is walked once in file order; packed bytes are then read in large
// pieces, one entry after another, both themes side by side. The result is plain data for any
// front end to show.

#include "ContentDigest.h"
#include "ThemeIndex.h"
#include "ThemeReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One theme as a comparison sees it: each definition line's identity and what it packs.
class ComparedTheme {
public:
    // Walks and checks the theme `reader` reads; returns the layout's first problem, after which
    // the theme must not be compared. Throws FileError.
    std::optional<ThemeProblem> Read(ThemeReader& reader);

    std::int64_t Lines() const { return static_cast<std::int64_t>(lines_.size()); }
    // The bytes of line `line`, from 0. Throws FileError.
    std::string LineText(std::int64_t line) const;

private:
    friend class ThemeComparer;
    struct Line {
        TextRef text;
        std::uint64_t hash = 0;
        LineKind kind = LineKind::Plain;
        std::int32_t packed = -1; // into packed_
    };
    struct Entry {
        PackedFile file;
        std::uint64_t nameHash = 0;
    };

    ThemeReader* reader_ = nullptr;
    std::vector<Line> lines_;
    std::vector<Entry> packed_;
    std::vector<std::int32_t> packedOnly_; // entries no line stands for, into packed_
};

// A run of lines of the old theme replaced by a run of the new one; either may be empty.
struct LineEdit {
    std::int64_t oldStart = 0; // from 0
    std::int64_t oldCount = 0;
    std::int64_t newStart = 0;
    std::int64_t newCount = 0;
};

// A media line in both themes whose packing differs, or a packed file no line stands for.
struct EntryDifference {
    enum class Kind {
        BytesChanged, // packed in both, other bytes
        PackedInOld,  // packed in the old theme, loaded from disk at runtime in the new one
        PackedInNew,  // loaded from disk at runtime in the old theme, packed in the new one
        OnlyInOld,    // a packed file no line stands for, in the old theme alone
        OnlyInNew,    // the same, in the new theme alone
    };
    Kind kind = Kind::BytesChanged;
    std::string line;          // the definition line, or the index name without its ","
    std::int64_t oldLine = -1; // from 0; -1 for a packed file no line stands for
    std::int64_t newLine = -1;
    std::optional<PackedFile> oldFile;
    std::optional<PackedFile> newFile;
    ContentDigest oldContent; // when oldFile
    ContentDigest newContent; // when newFile

    // "bytes changed", "packed in old", "packed in new", "only in old" or "only in new".
    const char* KindName() const;
};

struct ThemeDifferences {
    std::vector<LineEdit> lineEdits;      // in order
    std::vector<EntryDifference> entries; // in the new theme's order, those of no line last
    bool Same() const { return lineEdits.empty() && entries.empty(); }
};

// Compares two themes that Read has checked. Throws FileError for a failed read.
ThemeDifferences CompareThemes(const ComparedTheme& older, const ComparedTheme& newer);
