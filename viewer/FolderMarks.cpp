// SPDX-License-Identifier: MIT
#include "FolderMarks.h"

#include "FileError.h"
#include "MediaLine.h"
#include "PathParts.h"
#include "ThemeOpener.h"
#include "WorkingFolder.h"

#include <vector>

namespace {

// Thrown from inside the walk when `cancel` is set, so the walk stops at once and
// CompareWithFolder returns nothing instead of a partial result.
struct Cancelled {};

// Feeds the comparison from a walk of the theme, and keeps what it finds.
class Comparing : public ThemeVisitor {
public:
    // The comparison reports each difference through the callback, which appends it to `found` in
    // the order reported. Building the comparison can throw FileError, which CompareWithFolder
    // reports against the folder's definition file.
    Comparing(ThemeReader& reader, const std::string& folder, const std::atomic<bool>& cancel)
        : reader_(reader), cancel_(cancel),
          comparison_(reader, folder,
                      [this](const FolderDifference& difference) { found.push_back(difference); }) {
    }

    void OnPackedFile(const PackedFile& file) override {
        // Cancel is checked before each packed file and each definition line, so a cancel takes
        // effect within one item of the walk.
        Check();
        comparison_.ComparePacked(file, std::string(PackedLine(reader_.ReadText(file.name))));
    }
    void OnDefinitionLine(const TextRef& text) override {
        Check();
        comparison_.CompareLine(reader_.ReadText(text));
    }
    // Called only after a walk that reported no problem; anything the comparison reports here
    // lands in `found` like the rest.
    void Finish() { comparison_.Finish(); }

    std::vector<FolderDifference> found;

private:
    void Check() const {
        if (cancel_)
            throw Cancelled{};
    }

    ThemeReader& reader_;
    const std::atomic<bool>& cancel_;
    FolderComparison comparison_;
};

} // namespace

// A mark's own text wins; otherwise the kind's name, with ": " and the error added when there is
// one, so a kind named K with error E gives "K: E".
QString FolderMarks::TextOf(qint64 themeRow) const {
    auto found = rows.constFind(themeRow);
    if (found == rows.constEnd())
        return {};
    if (!found->text.isEmpty())
        return found->text;
    // A temporary difference carries only the kind, so that KindName can name it.
    FolderDifference difference;
    difference.kind = found->kind;
    const QString kind = QString::fromLatin1(difference.KindName());
    return found->error.isEmpty() ? kind : kind + QStringLiteral(": ") + found->error;
}

std::optional<std::variant<FolderMarks, QString>>
CompareWithFolder(const ThemeDocument& document, const QString& folder,
                  const std::atomic<bool>& cancel) {
    FolderMarks marks;
    marks.folder = folder;
    try {
        ThemeReader reader = document.NewReader();
        // Held in an optional so it can be built inside its own try: a FileError there is reported
        // against the definition file, while a later FileError falls to the outer catch with its
        // text alone.
        std::optional<Comparing> opened;
        try {
            opened.emplace(reader, folder.toStdString(), cancel);
        } catch (const FileError& error) {
            return QString::fromStdString(JoinPath(folder.toStdString(), kDefinitionFileName) +
                                          ": " + error.Text());
        }
        Comparing& comparing = *opened;
        // A walk problem means the document is not a theme file; any differences found so far are
        // dropped.
        if (auto problem = reader.Walk(comparing))
            return QString::fromStdString(NotAThemeFile(*problem));
        comparing.Finish();
        // Counts every difference, including those that end up in `elsewhere`.
        marks.differences = static_cast<int>(comparing.found.size());

        // Each packed file is a row; each added file, the row of its line when the theme has it.
        QHash<int, const FolderDifference*> byPacked;
        // Keyed by line number, so a later added file on the same number replaces the earlier one.
        QHash<std::int64_t, const FolderDifference*> byLine;
        for (const FolderDifference& difference : comparing.found) {
            // A difference with a packed index belongs to that packed file's row, and an added
            // file goes by its line; any other kind goes straight to `elsewhere`.
            if (difference.packedIndex >= 0)
                byPacked.insert(difference.packedIndex, &difference);
            else if (difference.kind == FolderDifference::Kind::Added)
                byLine.insert(difference.number, &difference);
            else
                marks.elsewhere << NameText(difference.KindName()) + QStringLiteral(": ") +
                                       NameText(difference.Text());
        }
        ThemeRows rows(document.Index(), reader);
        // Stops early once both hashes are empty, since no later row could take a mark.
        for (qint64 row = 0; row < document.Index().Rows() && (byPacked.size() || byLine.size());
             ++row) {
            if (cancel)
                return std::nullopt;
            const ThemeRow shown = rows.Row(row);
            const FolderDifference* difference = nullptr;
            // take removes each match, so every difference marks at most one row and only
            // unmatched ones are left. An added file needs both the same line number and the same
            // line text.
            if (shown.packed)
                difference = byPacked.take(shown.packed->index);
            else if (shown.line >= 0 && byLine.contains(shown.line) &&
                     reader.ReadText(shown.text) == byLine.value(shown.line)->line)
                difference = byLine.take(shown.line);
            if (difference)
                marks.rows.insert(row, {difference->kind, NameText(difference->error), {}, {}});
        }
        // Added files whose line matched no row are listed with the differences on no row.
        for (const FolderDifference* difference : byLine)
            marks.elsewhere << NameText(difference->KindName()) + QStringLiteral(": ") +
                                   NameText(difference->Text());
    } catch (const Cancelled&) {
        return std::nullopt;
    } catch (const FileError& error) {
        return QString::fromStdString(error.Text());
    }
    return marks;
}
