// SPDX-License-Identifier: MIT
#include "ThemeCompare.h"

#include "FileError.h"
#include "ThemeComparison.h"
#include "ThemeFormat.h"
#include "ThemeOpener.h"

#include <QFileInfo>

namespace {

// Lines of the other theme listed as removed; a larger edit is summed up after them.
constexpr int kListedRemovals = 1000;

// About the most a comparison reads of a theme: its packed bytes once, the rest (sizes, index,
// lines) some three times (opened, walked again, read row by row) and a little more.
qint64 BytesToRead(const ThemeDocument& theme) {
    ThemeReader reader = theme.NewReader();
    unsigned char indexStart[kInt32Size];
    reader.ReadBytes(0, indexStart, sizeof indexStart);
    const qint64 packed =
        DecodeInt32(indexStart) - kHeaderSize - kInt32Size * theme.Index().PackedFiles();
    return packed + 4 * (reader.Size() - packed);
}

} // namespace

std::optional<std::variant<FolderMarks, QString>>
CompareWithTheme(const ThemeDocument& document, const QString& other,
                 BackgroundJob::Progress& progress) {
    try {
        // Until the other is open, the most it may take.
        progress.total = BytesToRead(document) + 4 * QFileInfo(other).size();
    } catch (const FileError& error) {
        return QString::fromStdString(error.Text());
    }
    auto opened = ThemeDocument::Open(other, &progress.cancel, &progress.done);
    if (const QString* problem = std::get_if<QString>(&opened))
        return problem->isEmpty() ? std::nullopt
                                  : std::optional<std::variant<FolderMarks, QString>>(
                                        QStringLiteral("%1: %2").arg(other, *problem));
    FolderMarks marks;
    marks.folder = other;
    marks.title = QObject::tr("Against %1").arg(QFileInfo(other).fileName());
    marks.other = std::get<std::shared_ptr<const ThemeDocument>>(opened);
    try {
        progress.total = BytesToRead(document) + BytesToRead(*marks.other);
        ThemeReader olderReader = marks.other->NewReader(&progress.done, &progress.cancel);
        ThemeReader newerReader = document.NewReader(&progress.done, &progress.cancel);
        ComparedTheme older, newer;
        if (auto problem = older.Read(olderReader))
            return QStringLiteral("%1: %2").arg(other,
                                                QString::fromStdString(NotAThemeFile(*problem)));
        if (auto problem = newer.Read(newerReader))
            return QString::fromStdString(NotAThemeFile(*problem));
        const ThemeDifferences differences = CompareThemes(older, newer);
        auto mark = [&](qint64 row, const QString& text, std::optional<PackedFile> before = {}) {
            marks.rows.insert(row, {FolderDifference::Kind::Changed, {}, text, before});
        };
        // A definition line is the row of its number.
        int removed = 0;
        for (const LineEdit& edit : differences.lineEdits) {
            for (std::int64_t line = edit.newStart; line < edit.newStart + edit.newCount; ++line)
                mark(line, edit.oldCount > 0 ? QObject::tr("changed") : QObject::tr("added"));
            for (std::int64_t line = edit.oldStart; line < edit.oldStart + edit.oldCount; ++line)
                if (++removed <= kListedRemovals)
                    marks.elsewhere << QObject::tr("removed: line %1: %2")
                                           .arg(line + 1)
                                           .arg(NameText(older.LineText(line)));
            marks.differences += static_cast<int>(std::max(edit.oldCount, edit.newCount));
        }
        if (removed > kListedRemovals)
            marks.elsewhere
                << QObject::tr("and %1 more lines removed").arg(removed - kListedRemovals);
        // A packed file no line stands for is the row after the lines of its place in the index.
        QHash<int, qint64> packedOnlyRows;
        ThemeRows rows(document.Index(), newerReader);
        for (qint64 row = document.Index().Lines(); row < document.Index().Rows(); ++row)
            if (const ThemeRow shown = rows.Row(row); shown.packed)
                packedOnlyRows.insert(shown.packed->index, row);
        for (const EntryDifference& entry : differences.entries) {
            ++marks.differences;
            const QString kind = QString::fromLatin1(entry.KindName());
            if (entry.kind == EntryDifference::Kind::OnlyInOld) {
                marks.elsewhere << kind + QStringLiteral(": ") + NameText(entry.line);
                continue;
            }
            qint64 row = entry.newLine;
            if (row < 0 && entry.newFile)
                row = packedOnlyRows.value(entry.newFile->index, -1);
            if (row < 0)
                continue;
            // A line both changed and packed otherwise says the second.
            mark(row, kind,
                 entry.kind == EntryDifference::Kind::BytesChanged ? entry.oldFile : std::nullopt);
        }
    } catch (const ReadCancelled&) {
        return std::nullopt;
    } catch (const FileError& error) {
        return QString::fromStdString(error.Text());
    }
    return marks;
}
