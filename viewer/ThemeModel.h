// SPDX-License-Identifier: MIT
#pragma once
// The rows of an open theme, read as the view asks for them: only the rows shown are decoded,
// and a few hundred of them kept. A filter by kind and text is worked out on a thread of its
// own over a reader of its own; until it is done, the rows shown stay as they were.

#include "FolderMarks.h"
#include "ThemeDocument.h"

#include <QAbstractTableModel>
#include <QHash>

#include <memory>
#include <optional>
#include <vector>

class BackgroundJob;

class ThemeModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kLineColumn, kKindColumn, kTextColumn, kSizeColumn, kFolderColumn, kColumns };
    enum Role { kRowRole = Qt::UserRole + 1, kKindRole };
    // Which kinds a filter lets through.
    enum KindFilter {
        kAllKinds,
        kPackedKinds,
        kRuntimeKind,
        kPlainKind,
        kPictureKinds,
        kDifferingKinds, // rows the folder compared with marks
    };
    // The bytes of a line shown and searched: enough for any real line, a bound for a crafted one.
    static constexpr std::int64_t kShownBytes = 4096;

    explicit ThemeModel(QObject* parent = nullptr);
    ~ThemeModel() override;

    // Shows `document`'s rows of `kinds` holding `text`: none until that filter is done.
    void SetDocument(std::shared_ptr<const ThemeDocument> document, KindFilter kinds = kAllKinds,
                     const QString& text = QString());
    const std::shared_ptr<const ThemeDocument>& Document() const { return document_; }

    // What a comparison with the theme's folder found, shown in the folder column; nothing
    // before one and after another theme.
    void SetMarks(std::shared_ptr<const FolderMarks> marks);
    const std::shared_ptr<const FolderMarks>& Marks() const { return marks_; }

    // Shows only the rows of `kinds` whose text holds `text` (any letter case); emits
    // FilterDone once the rows shown are those.
    void SetFilter(KindFilter kinds, const QString& text);
    bool Filtering() const { return filtering_; }

    // The theme's row behind the row shown at `shownRow`.
    qint64 ThemeRowAt(int shownRow) const;
    // Where theme row `themeRow` is shown, or -1 when the filter leaves it out.
    int ShownRowOf(qint64 themeRow) const;
    // The whole row, read again. Throws FileError.
    ThemeRow RowAt(int shownRow) const;
    // The definition line, or name, of a row, at most kShownBytes of it.
    QString TextOf(const ThemeRow& row) const;
    ThemeReader& Reader() const { return *reader_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void FilterDone();
    // A read failed while rows were shown: the file changed or the disk failed.
    void ReadFailed(const QString& text) const;

private:
    struct Shown {
        ThemeRow row;
        QString text;
    };
    const Shown* Cached(int shownRow) const;
    void StopFilter();

    std::shared_ptr<const ThemeDocument> document_;
    std::shared_ptr<const FolderMarks> marks_;
    std::unique_ptr<ThemeReader> reader_;
    std::unique_ptr<ThemeRows> rows_;
    std::optional<std::vector<qint64>> filtered_;
    mutable QHash<qint64, Shown> cache_;
    mutable bool readFailed_ = false;
    BackgroundJob* filter_;
    bool filtering_ = false;
};
