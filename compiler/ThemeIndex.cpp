// SPDX-License-Identifier: MIT
#include "ThemeIndex.h"

#include "MediaLine.h"
#include "ThemeFormat.h"

#include <algorithm>

namespace {

// The most of a line read at once, so a long line is never read whole for a test.
constexpr std::int64_t kPiece = 16 * 1024;
// The longest extension a media line holds, ".JPEG", less one: what a piece must overlap the
// next by so that no extension is cut in two.
constexpr std::int64_t kExtensionOverlap = 4;

} // namespace

// Fills an index while a walk checks the file.
class ThemeIndexBuilder : public ThemeVisitor {
public:
    ThemeIndexBuilder(ThemeReader& reader, ThemeIndex& index) : reader_(reader), index_(index) {}

    // The first index entry is where matching starts.
    void OnHeader(std::int32_t indexStart, std::int32_t) override { nextEntry_ = indexStart; }

    void OnPackedFile(const PackedFile& file) override {
        // Every kStride-th entry's offset is marked, so PackedOnlyRow can start near any entry.
        if (file.index % ThemeIndex::kStride == 0)
            index_.entryMarks_.push_back(file.entryOffset);
        ++index_.packedFiles_;
    }

    // The walk gives every packed file before the first line, so the whole index is checked.
    // The names matched are read in order beside the lines, and no block is looked at: two
    // forward streams that the reader's windows serve in large reads.
    void OnDefinitionLine(const TextRef& text) override {
        // The mark holds the record's start (before its length), the entries matched so far and
        // the next entry. That is all LineRow needs to resume the walk there.
        if (index_.lines_ % ThemeIndex::kStride == 0)
            index_.lineMarks_.push_back(
                ThemeIndex::LineMark{text.offset - kInt32Size, index_.matched_, nextEntry_});
        const bool media = IsMediaText(reader_, text);
        bool packed = false;
        // Entries are matched strictly in order. A media line is packed only when it equals the
        // next unmatched name less its ",". Since nextEntry_ moves only on a match, the matched
        // entries are always the first matched_ entries.
        if (media && index_.matched_ < index_.packedFiles_) {
            const TextRef name = reader_.IndexNameAt(nextEntry_);
            if (SameText(reader_, PackedLineText(name), text)) {
                packed = true;
                ++index_.matched_;
                nextEntry_ = ThemeReader::NextEntry(name);
            }
        }
        index_.media_.push_back(media);
        index_.packed_.push_back(packed);
        ++index_.lines_;
    }

private:
    ThemeReader& reader_;
    ThemeIndex& index_;
    std::int64_t nextEntry_ = 0;
};

TextRef PackedLineText(const TextRef& name) {
    // A walk has checked that the name ends with ",".
    return TextRef{name.offset, std::max<std::int64_t>(0, name.length - 1)};
}

TextRef PackedLineText(const PackedFile& file) {
    return PackedLineText(file.name);
}

bool IsMediaText(ThemeReader& reader, const TextRef& text) {
    // Pieces overlap by kExtensionOverlap bytes. A 20000-byte line is read as 0..16384, then 3620
    // bytes from 16380.
    for (std::int64_t at = 0; at < text.length; at += kPiece - kExtensionOverlap) {
        const std::int64_t count = std::min(kPiece, text.length - at);
        if (IsMediaLine(reader.ReadText(TextRef{text.offset + at, count})))
            return true;
        // Without this, a 16384-byte line would read its last 4 bytes again as a second piece.
        if (at + count >= text.length)
            break;
    }
    return false;
}

bool SameText(ThemeReader& reader, const TextRef& a, const TextRef& b) {
    if (a.length != b.length)
        return false;
    for (std::int64_t at = 0; at < a.length; at += kPiece) {
        const std::int64_t count = std::min(kPiece, a.length - at);
        if (reader.ReadText(TextRef{a.offset + at, count}) !=
            reader.ReadText(TextRef{b.offset + at, count}))
            return false;
    }
    return true;
}

// Cleared before the walk, and again on a problem, so a failed index holds nothing half-built.
std::optional<ThemeProblem> ThemeIndex::Build(ThemeReader& reader) {
    *this = ThemeIndex();
    ThemeIndexBuilder builder(reader, *this);
    if (auto problem = reader.Walk(builder)) {
        *this = ThemeIndex();
        return problem;
    }
    return std::nullopt;
}

ThemeRow ThemeRows::Row(std::int64_t row, Read read) {
    return row < index_.lines_ ? LineRow(row, read) : PackedOnlyRow(row, read);
}

PackedFile ThemeRows::PackedAt(int index, std::int64_t entryOffset, Read read) {
    return read == Read::Whole ? reader_.PackedFileAt(index, entryOffset)
                               : reader_.IndexEntryAt(index, entryOffset);
}

ThemeRow ThemeRows::LineRow(std::int64_t line, Read read) {
    Cursor& at = lineCursor_;
    // The cursor is reused when the line is at or after it within one stride, so rows asked for in
    // turn cost one step each. Otherwise it restarts from the mark at or before the line.
    if (at.item < 0 || line < at.item || line - at.item >= ThemeIndex::kStride) {
        const ThemeIndex::LineMark& mark =
            index_.lineMarks_[static_cast<size_t>(line / ThemeIndex::kStride)];
        at = Cursor{line / ThemeIndex::kStride * ThemeIndex::kStride, mark.record, mark.matched,
                    mark.entry};
    }
    for (; at.item < line; ++at.item) {
        // A skipped packed line uses up its entry, which keeps at.entry on the next unmatched one.
        if (index_.packed_[static_cast<size_t>(at.item)]) {
            at.entry = ThemeReader::NextEntry(reader_.IndexNameAt(at.entry));
            ++at.matched;
        }
        const TextRef text = reader_.DefinitionLineAt(at.offset);
        at.offset = text.offset + text.length;
    }
    ThemeRow result;
    result.row = line;
    result.line = line;
    result.text = reader_.DefinitionLineAt(at.offset);
    if (index_.packed_[static_cast<size_t>(line)]) {
        result.kind = LineKind::Packed;
        result.packed = PackedAt(static_cast<int>(at.matched), at.entry, read);
    } else {
        result.kind =
            index_.media_[static_cast<size_t>(line)] ? LineKind::LoadedAtRuntime : LineKind::Plain;
    }
    return result;
}

ThemeRow ThemeRows::PackedOnlyRow(std::int64_t row, Read read) {
    // Unmatched entries follow the matched ones, so packed-only row r is entry matched_ + (r -
    // lines_).
    const std::int64_t entry = index_.matched_ + (row - index_.lines_);
    Cursor& at = entryCursor_;
    if (at.item < 0 || entry < at.item || entry - at.item >= ThemeIndex::kStride) {
        const std::int64_t mark = entry / ThemeIndex::kStride;
        at =
            Cursor{mark * ThemeIndex::kStride, index_.entryMarks_[static_cast<size_t>(mark)], 0, 0};
    }
    // Walks names only, one entry at a time, from the mark or cursor.
    for (; at.item < entry; ++at.item)
        at.offset = ThemeReader::NextEntry(reader_.IndexNameAt(at.offset));
    ThemeRow result;
    result.row = row;
    result.kind = LineKind::PackedOnly;
    result.packed = PackedAt(static_cast<int>(entry), at.offset, read);
    result.text = PackedLineText(*result.packed);
    return result;
}
