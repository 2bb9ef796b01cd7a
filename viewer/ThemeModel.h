// SPDX-License-Identifier: MIT
#pragma once
// The rows of an open theme, read as the views ask for them: only the rows shown are decoded,
// and a few thousand of them kept. Each view shows it through a ThemeFilterModel of its own.
// The picture column hands out thumbnails as decorations, made by a ThumbnailProvider off the
// window's thread and announced with dataChanged.

#include "FolderMarks.h"
#include "ThemeDocument.h"

#include <QAbstractTableModel>
#include <QHash>

#include <memory>

class QTemporaryDir;
class ThumbnailProvider;

class ThemeModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        kLineColumn,
        kKindColumn,
        kTextColumn,
        kSizeColumn,
        kFolderColumn,
        kPictureColumn, // a picture's file name, with its thumbnail as decoration
        kColumns
    };
    enum Role {
        kRowRole = Qt::UserRole + 1,
        kKindRole,
        // In the picture column: why a picture has no thumbnail; empty while it is made.
        kThumbnailProblemRole,
    };
    // The bytes of a line shown and searched: enough for any real line, a bound for a crafted one.
    static constexpr std::int64_t kShownBytes = 4096;

    explicit ThemeModel(QObject* parent = nullptr);
    ~ThemeModel() override;

    // Shows `document`'s rows, every one, in the theme's order.
    void SetDocument(std::shared_ptr<const ThemeDocument> document);
    const std::shared_ptr<const ThemeDocument>& Document() const { return document_; }

    // What a comparison with the theme's folder found, shown in the folder column; nothing
    // before one and after another theme.
    void SetMarks(std::shared_ptr<const FolderMarks> marks);
    const std::shared_ptr<const FolderMarks>& Marks() const { return marks_; }

    // The whole row, read again. Throws FileError.
    ThemeRow RowAt(int row) const;
    // The definition line, or name, of a row, at most kShownBytes of it.
    QString TextOf(const ThemeRow& row) const;
    // Thumbnails waiting to be made are forgotten: the view shows other pictures now.
    void ForgetWaitingThumbnails();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

signals:
    // A read failed while rows were shown: the file changed or the disk failed.
    void ReadFailed(const QString& text) const;
    // A drag was given without `files` of its packed files: too large to write while it starts.
    void LeftOutOfDrag(int files) const;

private:
    struct Shown {
        ThemeRow row;
        QString text;
        bool picture = false; // packed, and named as a picture
    };
    const Shown* Cached(int row) const;

    std::shared_ptr<const ThemeDocument> document_;
    std::shared_ptr<const FolderMarks> marks_;
    std::unique_ptr<ThemeReader> reader_;
    std::unique_ptr<ThemeRows> rows_;
    mutable QHash<qint64, Shown> cache_;
    mutable bool readFailed_ = false;
    ThumbnailProvider* thumbnails_;
    // The files dragged out, for as long as the window is open.
    mutable std::unique_ptr<QTemporaryDir> dragged_;
};

// The file a line names, without its folders: what fits under a thumbnail, or names a file.
QString FileNameOf(const QString& line);
