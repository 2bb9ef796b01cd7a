// SPDX-License-Identifier: MIT
#include "ThemeComparison.h"

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <utility>

namespace {

// Beyond this many removed and added lines between the common start and end, the lines between
// are given as one replaced run: a shortest script would cost time and memory growing with the
// square of its length.
constexpr std::int64_t kMaxEdits = 2000;

} // namespace

// Resets first, so a failed Read leaves an empty theme with no reader. The index is built and
// checked before reader_ is set, so a theme whose layout has a problem never holds a reader.
std::optional<ThemeProblem> ComparedTheme::Read(ThemeReader& reader) {
    *this = ComparedTheme();
    ThemeIndex index;
    if (auto problem = index.Build(reader))
        return problem;
    reader_ = &reader;
    // Reserves only the definition lines; packed-only rows go to packedOnly_, not lines_.
    lines_.reserve(static_cast<size_t>(index.Lines()));
    ThemeRows rows(index, reader);
    // Appends a packed file with the hash of its name less the trailing ",", and returns its
    // position in packed_. Line::packed and packedOnly_ hold these positions.
    auto entry = [&](const PackedFile& file) {
        const TextRef name = PackedLineText(file);
        packed_.push_back(Entry{file, DigestRange(reader, name.offset, name.length).low});
        return static_cast<std::int32_t>(packed_.size() - 1);
    };
    // Rows below the line count are the definition lines in file order. Rows after them are the
    // index entries no line matched (see ThemeRows::Row), so every line is pushed before any
    // packed-only entry.
    for (std::int64_t n = 0; n < index.Rows(); ++n) {
        const ThemeRow row = rows.Row(n);
        if (row.kind == LineKind::PackedOnly) {
            packedOnly_.push_back(entry(*row.packed));
            continue;
        }
        // Only the low 64 bits of the digest are kept. SameLine pairs this hash with the length
        // rather than reading bytes again.
        Line line{row.text, DigestRange(reader, row.text.offset, row.text.length).low, row.kind,
                  -1};
        if (row.packed)
            line.packed = entry(*row.packed);
        lines_.push_back(line);
    }
    return std::nullopt;
}

// Valid only after a successful Read, while that reader is alive; `line` is not range-checked.
std::string ComparedTheme::LineText(std::int64_t line) const {
    return reader_->ReadText(lines_[static_cast<size_t>(line)].text);
}

const char* EntryDifference::KindName() const {
    switch (kind) {
    case Kind::BytesChanged:
        return "bytes changed";
    case Kind::PackedInOld:
        return "packed in old";
    case Kind::PackedInNew:
        return "packed in new";
    case Kind::OnlyInOld:
        return "only in old";
    case Kind::OnlyInNew:
        return "only in new";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

// Holds references to both themes, which must outlive it. Compare moves result_ out, so each
// comparer gives one result.
class ThemeComparer {
public:
    ThemeComparer(const ComparedTheme& older, const ComparedTheme& newer)
        : old_(older), new_(newer) {}

    // The order matters. CompareLinesInBoth walks the lineEdits that EditLines made, to skip
    // replaced runs. The two Compare steps only queue differences, and DigestPending reads the
    // bytes and keeps those that differ.
    ThemeDifferences Compare() {
        EditLines();
        CompareLinesInBoth();
        ComparePackedOnly();
        DigestPending();
        return std::move(result_);
    }

private:
    using Line = ComparedTheme::Line;

    // Lines count as equal when hash and length match; their bytes are never compared.
    bool SameLine(std::int64_t a, std::int64_t b) const {
        const Line& x = old_.lines_[static_cast<size_t>(a)];
        const Line& y = new_.lines_[static_cast<size_t>(b)];
        return x.hash == y.hash && x.text.length == y.text.length;
    }

    // Extends the last edit when the new one starts where it ends. For example, a removal
    // {5,1,5,0} followed by an addition at old 6, new 5 becomes {5,1,5,1}, one replaced line.
    // Empty edits are dropped.
    void AddEdit(std::int64_t oldAt, std::int64_t oldCount, std::int64_t newAt,
                 std::int64_t newCount) {
        if (oldCount == 0 && newCount == 0)
            return;
        if (!result_.lineEdits.empty()) {
            LineEdit& last = result_.lineEdits.back();
            if (last.oldStart + last.oldCount == oldAt && last.newStart + last.newCount == newAt) {
                last.oldCount += oldCount;
                last.newCount += newCount;
                return;
            }
        }
        result_.lineEdits.push_back(LineEdit{oldAt, oldCount, newAt, newCount});
    }

    // The common start and end, then Myers' greedy shortest edit script of what lies between.
    void EditLines() {
        std::int64_t begin = 0;
        std::int64_t oldEnd = old_.Lines();
        std::int64_t newEnd = new_.Lines();
        while (begin < oldEnd && begin < newEnd && SameLine(begin, begin))
            ++begin;
        // Stops at begin, so a line counted in the common start is never counted again in the
        // common end.
        while (oldEnd > begin && newEnd > begin && SameLine(oldEnd - 1, newEnd - 1)) {
            --oldEnd;
            --newEnd;
        }
        const std::int64_t n = oldEnd - begin;
        const std::int64_t m = newEnd - begin;
        // For example, old A B C against new A B X C leaves begin 2, n 0, m 1. That gives one
        // added line, {2,0,2,1}, with no search.
        if (n == 0 || m == 0) {
            AddEdit(begin, n, begin, m);
            return;
        }
        // trace[d] holds, for each diagonal k in -d..d, the furthest old line reached with d
        // edits, at index k + d.
        std::vector<std::vector<std::int64_t>> trace;
        // The row before step 0. Step 0 sets x to 0 without reading it.
        std::vector<std::int64_t> v(1, 0);
        std::int64_t found = -1;
        // A script never needs more than n + m edits. So found stays -1 only when the middle needs
        // more than kMaxEdits.
        for (std::int64_t d = 0; d <= std::min(n + m, kMaxEdits) && found < 0; ++d) {
            std::vector<std::int64_t> next(static_cast<size_t>(2 * d + 1), 0);
            auto at = [&](const std::vector<std::int64_t>& row, std::int64_t k) {
                return row[static_cast<size_t>(k + static_cast<std::int64_t>(row.size() / 2))];
            };
            // After d edits, only diagonals with the same parity as d can be reached, hence the
            // step of 2.
            for (std::int64_t k = -d; k <= d; k += 2) {
                std::int64_t x;
                // Takes the better neighbour: from k + 1 with the same x (one added new line), or
                // from k - 1 with x + 1 (one removed old line).
                if (d == 0)
                    x = 0;
                else if (k == -d || (k != d && at(v, k - 1) < at(v, k + 1)))
                    x = at(v, k + 1);
                else
                    x = at(v, k - 1) + 1;
                // Diagonal k is old position minus new position.
                std::int64_t y = x - k;
                // Follows equal lines for free, which makes x the furthest reach on this diagonal.
                while (x < n && y < m && SameLine(begin + x, begin + y)) {
                    ++x;
                    ++y;
                }
                next[static_cast<size_t>(k + d)] = x;
                if (x >= n && y >= m)
                    found = d;
            }
            // Pushed before the move, so trace[d] is the row that step d started from.
            trace.push_back(v);
            v = std::move(next);
        }
        // No script within the limit, so the whole middle becomes one replaced run.
        if (found < 0) {
            AddEdit(begin, n, begin, m);
            return;
        }
        trace.push_back(v);
        // Back from the end: each step is one removed or one added line.
        std::vector<std::pair<std::int64_t, std::int64_t>> steps; // (old, new) before the step
        std::vector<bool> removal;
        std::int64_t x = n, y = m;
        for (std::int64_t d = found; d > 0; --d) {
            // The row after d - 1 edits, from which step d was taken.
            const std::vector<std::int64_t>& before = trace[static_cast<size_t>(d)];
            auto at = [&](std::int64_t k) {
                return before[static_cast<size_t>(k +
                                                  static_cast<std::int64_t>(before.size() / 2))];
            };
            const std::int64_t k = x - y;
            // Repeats the forward choice to learn which neighbour diagonal the step came from. The
            // snake after the step is skipped by jumping straight back to the neighbour's point.
            const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
            const std::int64_t previousK = down ? k + 1 : k - 1;
            const std::int64_t previousX = at(previousK);
            const std::int64_t previousY = previousX - previousK;
            // The point before the step: for a removal, previousX is the removed old line; for an
            // addition, previousY is the added new line.
            steps.emplace_back(previousX, previousY);
            removal.push_back(!down);
            x = previousX;
            y = previousY;
        }
        // Steps were collected from the end, so they are emitted backwards to run forward. This
        // lets AddEdit merge neighbouring steps into runs.
        for (size_t i = steps.size(); i-- > 0;) {
            const auto [stepOld, stepNew] = steps[i];
            if (removal[i])
                AddEdit(begin + stepOld, 1, begin + stepNew, 0);
            else
                AddEdit(begin + stepOld, 0, begin + stepNew, 1);
        }
    }

    EntryDifference Difference(EntryDifference::Kind kind, std::string line) {
        EntryDifference difference;
        difference.kind = kind;
        difference.line = std::move(line);
        return difference;
    }

    // The packed files of `a` and `b`, one of which may be missing, to be digested and kept as
    // a difference unless both hold the same bytes.
    void CompareEntries(std::int32_t a, std::int32_t b, EntryDifference difference) {
        if (a >= 0) {
            difference.oldFile = old_.packed_[static_cast<size_t>(a)].file;
            oldPending_.push_back(*difference.oldFile);
        }
        if (b >= 0) {
            difference.newFile = new_.packed_[static_cast<size_t>(b)].file;
            newPending_.push_back(*difference.newFile);
        }
        pending_.push_back(std::move(difference));
    }

    // Each theme's packed files in the order of its walk, the old theme's on a thread of its
    // own: the two files are read side by side, as fast as either alone.
    void DigestPending() {
        auto digest = [](const ComparedTheme& theme, const std::vector<PackedFile>& files) {
            std::vector<ContentDigest> digests;
            digests.reserve(files.size());
            for (const PackedFile& file : files)
                digests.push_back(DigestContent(*theme.reader_, file));
            return digests;
        };
        std::future<std::vector<ContentDigest>> older;
        if (!oldPending_.empty())
            older = std::async(std::launch::async, digest, std::cref(old_), std::cref(oldPending_));
        const std::vector<ContentDigest> newDigests = digest(new_, newPending_);
        const std::vector<ContentDigest> oldDigests =
            older.valid() ? older.get() : std::vector<ContentDigest>();
        // a and b advance only for differences that have that side's file, matching how
        // CompareEntries filled oldPending_ and newPending_.
        size_t a = 0, b = 0;
        for (EntryDifference& difference : pending_) {
            if (difference.oldFile)
                difference.oldContent = oldDigests[a++];
            if (difference.newFile)
                difference.newContent = newDigests[b++];
            // Only a pair with equal digests is dropped. A difference with a single file is always
            // kept.
            if (difference.oldFile && difference.newFile &&
                difference.oldContent == difference.newContent)
                continue;
            result_.entries.push_back(std::move(difference));
        }
    }

    // Each line in both themes, found between the edits, in order.
    void CompareLinesInBoth() {
        // Only oldStart is checked: outside edits the two cursors advance together, so an edit's
        // newStart then equals j. The loop ends when either theme runs out, and trailing edits
        // need no walk.
        std::int64_t i = 0, j = 0;
        size_t edit = 0;
        const auto& edits = result_.lineEdits;
        while (i < old_.Lines() && j < new_.Lines()) {
            if (edit < edits.size() && edits[edit].oldStart == i) {
                i += edits[edit].oldCount;
                j += edits[edit].newCount;
                ++edit;
                continue;
            }
            const Line& a = old_.lines_[static_cast<size_t>(i)];
            const Line& b = new_.lines_[static_cast<size_t>(j)];
            // Lines loaded at runtime on both sides, or plain on both, give nothing. Both lines
            // hold the same text, so the new one's is used.
            if (a.packed >= 0 || b.packed >= 0) {
                auto kind = a.packed < 0   ? EntryDifference::Kind::PackedInNew
                            : b.packed < 0 ? EntryDifference::Kind::PackedInOld
                                           : EntryDifference::Kind::BytesChanged;
                EntryDifference difference = Difference(kind, new_.LineText(j));
                difference.oldLine = i;
                difference.newLine = j;
                CompareEntries(a.packed, b.packed, std::move(difference));
            }
            ++i;
            ++j;
        }
    }

    // Packed files no line stands for, matched by name: the first of a name in one theme with
    // the first in the other, and so on.
    void ComparePackedOnly() {
        // Keyed by name hash and length. Each key lists its old entries in walk order, and taken
        // counts how many new entries have claimed them.
        std::map<std::pair<std::uint64_t, std::int64_t>, std::vector<std::int32_t>> waiting;
        for (std::int32_t a : old_.packedOnly_) {
            const auto& entry = old_.packed_[static_cast<size_t>(a)];
            waiting[{entry.nameHash, entry.file.name.length}].push_back(a);
        }
        std::map<std::pair<std::uint64_t, std::int64_t>, size_t> taken;
        for (std::int32_t b : new_.packedOnly_) {
            const auto& entry = new_.packed_[static_cast<size_t>(b)];
            const std::pair key{entry.nameHash, entry.file.name.length};
            auto found = waiting.find(key);
            std::int32_t a = -1;
            // For example, two old and three new entries of one name pair the first two as
            // BytesChanged, dropped later if equal. The third becomes OnlyInNew.
            if (found != waiting.end() && taken[key] < found->second.size())
                a = found->second[taken[key]++];
            const std::string name(PackedLine(new_.reader_->ReadText(entry.file.name)));
            CompareEntries(a, b,
                           Difference(a < 0 ? EntryDifference::Kind::OnlyInNew
                                            : EntryDifference::Kind::BytesChanged,
                                      name));
        }
        // Old entries left unclaimed become OnlyInOld, in key order rather than file order.
        for (const auto& [key, entries] : waiting)
            for (size_t n = taken[key]; n < entries.size(); ++n) {
                const PackedFile& file = old_.packed_[static_cast<size_t>(entries[n])].file;
                CompareEntries(
                    entries[n], -1,
                    Difference(EntryDifference::Kind::OnlyInOld,
                               std::string(PackedLine(old_.reader_->ReadText(file.name)))));
            }
    }

    const ComparedTheme& old_;
    const ComparedTheme& new_;
    ThemeDifferences result_;
    // Differences waiting for their digests, in the order they were found.
    std::vector<EntryDifference> pending_;
    // The files behind pending_, old theme, in the same order.
    std::vector<PackedFile> oldPending_;
    std::vector<PackedFile> newPending_;
};

ThemeDifferences CompareThemes(const ComparedTheme& older, const ComparedTheme& newer) {
    return ThemeComparer(older, newer).Compare();
}
