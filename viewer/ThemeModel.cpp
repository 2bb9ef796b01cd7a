// SPDX-License-Identifier: MIT
#include "ThemeModel.h"

#include "EntryContent.h"
#include "FileError.h"
#include "ThumbnailProvider.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <set>

namespace {

// The most rows Cached keeps decoded; when it is reached the whole cache is cleared instead of one
// row evicted, so the rows shown next are read again.
constexpr int kCachedRows = 2048;
// What a drag's files may hold in all: they are read and written on the window's thread before
// the drag starts, which may not wait for a thread, so more would hold the window.
constexpr qint64 kDraggedBytes = 16 * 1024 * 1024;

} // namespace

// Takes what follows the first '=' (the whole line when there is none, as indexOf gives -1),
// trimmed, then what follows its last '/': "icon = pics/a/b.png" gives "b.png", and a line ending
// in '/' gives an empty name.
QString FileNameOf(const QString& line) {
    const QString path = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

ThemeModel::ThemeModel(QObject* parent)
    : QAbstractTableModel(parent), thumbnails_(new ThumbnailProvider(this)) {
    // The row is checked against the current row count, since a result can arrive for a row past
    // it, for instance once no document is shown. Only the picture cell's decoration and problem
    // roles are announced, so views repaint just that cell.
    connect(thumbnails_, &ThumbnailProvider::Made, this, [this](qint64 row) {
        if (row < rowCount()) {
            const QModelIndex cell = index(static_cast<int>(row), kPictureColumn);
            emit dataChanged(cell, cell, {Qt::DecorationRole, kThumbnailProblemRole});
        }
    });
}

ThemeModel::~ThemeModel() = default;

// The folder column's header may take its title from the marks, so the header is announced as
// well. dataChanged is skipped for an empty model, where index(-1, …) would be invalid.
void ThemeModel::SetMarks(std::shared_ptr<const FolderMarks> marks) {
    marks_ = std::move(marks);
    emit headerDataChanged(Qt::Horizontal, kFolderColumn, kFolderColumn);
    if (rowCount() > 0)
        emit dataChanged(index(0, kFolderColumn), index(rowCount() - 1, kFolderColumn));
}

// beginResetModel comes before anything is cleared so that views stop asking for the old rows.
// rows_ is reset before reader_ because rows_ is built over *reader_. Marks are dropped because
// they belong to the previous theme.
void ThemeModel::SetDocument(std::shared_ptr<const ThemeDocument> document) {
    beginResetModel();
    rows_.reset();
    reader_.reset();
    cache_.clear();
    readFailed_ = false;
    marks_.reset();
    document_ = std::move(document);
    thumbnails_->SetDocument(document_);
    QString failure;
    if (document_) {
        try {
            reader_ = std::make_unique<ThemeReader>(document_->NewReader());
            rows_ = std::make_unique<ThemeRows>(document_->Index(), *reader_);
        } catch (const FileError& error) {
            document_.reset();
            failure = QString::fromStdString(error.Text());
        }
    }
    endResetModel();
    // Emitted only after endResetModel, so that whatever handles it sees the model already empty.
    if (!failure.isEmpty())
        emit ReadFailed(failure);
}

// Expects a document to be shown: rows_ exists only after SetDocument succeeded.
ThemeRow ThemeModel::RowAt(int row) const {
    return rows_->Row(row);
}

// Reads at most kShownBytes of the line and marks a longer one with an ellipsis: a line of 5000
// bytes reads 4096 and gets "…" appended.
QString ThemeModel::TextOf(const ThemeRow& row) const {
    const bool cut = row.text.length > kShownBytes;
    QString text = NameText(
        reader_->ReadText(TextRef{row.text.offset, std::min(row.text.length, kShownBytes)}));
    if (cut)
        text += QChar(0x2026);
    return text;
}

void ThemeModel::ForgetWaitingThumbnails() {
    thumbnails_->ForgetWaiting();
}

// The pointer returned points into cache_. It stays good only until a later call inserts into or
// clears the hash, so callers use it at once.
const ThemeModel::Shown* ThemeModel::Cached(int row) const {
    auto found = cache_.constFind(row);
    if (found != cache_.constEnd())
        return &found.value();
    // After one failed read, no row is read again until SetDocument resets the flag.
    if (readFailed_)
        return nullptr;
    try {
        Shown shown;
        shown.row = rows_->Row(row);
        shown.text = TextOf(shown.row);
        // Only packed rows can be pictures, so the name is checked only for them.
        shown.picture = shown.row.packed && NamesPicture(*reader_, shown.row.text);
        if (cache_.size() >= kCachedRows)
            cache_.clear();
        return &cache_.insert(row, std::move(shown)).value();
    } catch (const FileError& error) {
        // Told once; the rows then show empty rather than failing at every paint.
        readFailed_ = true;
        emit ReadFailed(QString::fromStdString(error.Text()));
        return nullptr;
    }
}

int ThemeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !document_)
        return 0;
    // Under 2 GiB, a theme has fewer rows than an int holds.
    return static_cast<int>(document_->Index().Rows());
}

int ThemeModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

// kRowRole is answered without reading the row. Roles that are not served are turned away before
// Cached, so asking for them decodes nothing.
QVariant ThemeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == kRowRole)
        return static_cast<qlonglong>(index.row());
    if (role != Qt::DisplayRole && role != kKindRole && role != Qt::ToolTipRole &&
        role != Qt::TextAlignmentRole && role != Qt::AccessibleTextRole &&
        role != Qt::DecorationRole && role != kThumbnailProblemRole)
        return {};
    // Null once a read has failed; the cell is then shown empty.
    const Shown* shown = Cached(index.row());
    if (!shown)
        return {};
    const ThemeRow& row = shown->row;
    if (role == kKindRole)
        return static_cast<int>(row.kind);
    if (role == Qt::TextAlignmentRole)
        return index.column() == kLineColumn || index.column() == kSizeColumn
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant();
    // Thumbnails only in the picture column and only for rows named as pictures. Find asks for one
    // that is not made yet and returns null, and the cell is redrawn when Made arrives.
    if (role == Qt::DecorationRole || role == kThumbnailProblemRole) {
        if (index.column() != kPictureColumn || !shown->picture)
            return {};
        const ThumbnailProvider::Thumbnail* made = thumbnails_->Find(index.row(), *row.packed);
        if (!made)
            return {};
        return role == Qt::DecorationRole ? QVariant(made->image) : QVariant(made->problem);
    }
    switch (index.column()) {
    case kLineColumn:
        // Lines are held from zero and shown from one (0 is shown as "1"); a negative line means
        // the row has none, and the cell stays blank.
        return row.line >= 0 ? QVariant(static_cast<qlonglong>(row.line + 1)) : QVariant();
    case kKindColumn:
        return KindText(row.kind);
    case kTextColumn:
        return shown->text;
    case kSizeColumn:
        return row.packed ? QVariant(QString::number(row.packed->size)) : QVariant();
    case kFolderColumn:
        return marks_ ? QVariant(marks_->TextOf(row.row)) : QVariant();
    case kPictureColumn:
        // The roles that reach here are display, tooltip and accessible text. The cell shows only
        // the file name, while the tooltip and accessible text give the whole line.
        return role == Qt::DisplayRole ? FileNameOf(shown->text) : shown->text;
    default:
        return {};
    }
}

QVariant ThemeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case kLineColumn:
        return tr("Line");
    case kKindColumn:
        return tr("Kind");
    case kTextColumn:
        return tr("Definition line");
    case kSizeColumn:
        return tr("Bytes");
    case kFolderColumn:
        return marks_ && !marks_->title.isEmpty() ? marks_->title : tr("In the folder");
    case kPictureColumn:
        return tr("Picture");
    default:
        return {};
    }
}

// Only packed rows can be dragged. Reading the row here means a row whose read failed is not
// draggable.
Qt::ItemFlags ThemeModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (const Shown* shown = index.isValid() ? Cached(index.row()) : nullptr;
        shown && shown->row.packed)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList ThemeModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* ThemeModel::mimeData(const QModelIndexList& indexes) const {
    if (!document_)
        return nullptr;
    // A row selected across all six columns comes as six indexes; the set keeps it once and in row
    // order.
    std::set<int> rows;
    for (const QModelIndex& index : indexes)
        rows.insert(index.row());
    // Made on the first drag and then kept in dragged_, so the files written stay in place after
    // this returns, through later drags too.
    if (!dragged_) {
        dragged_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                   QStringLiteral("/ThemeViewer-XXXXXX"));
        if (!dragged_->isValid()) {
            dragged_.reset();
            return nullptr;
        }
    }
    QList<QUrl> urls;
    QStringList lines;
    // Packed files are taken in row order while they fit the budget: with 16 MiB, a 10 MiB file
    // leaves 6 MiB, and a following 8 MiB file is left out and counted.
    qint64 room = kDraggedBytes;
    int leftOut = 0;
    for (int row : rows) {
        try {
            const ThemeRow theme = RowAt(row);
            const QString line = TextOf(theme);
            // Every row's line goes into the text, including rows without a packed file and rows
            // whose file is left out.
            lines << line;
            if (!theme.packed)
                continue;
            if (theme.packed->size > room) {
                ++leftOut;
                continue;
            }
            room -= theme.packed->size;
            QString name = FileNameOf(line);
            // A name that is empty, "." or ".." would name the row's folder or its parent, so
            // "entry" is used instead.
            if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
                name = QStringLiteral("entry");
            // One folder a row, so two rows of one file name give two files.
            const QString dir = dragged_->filePath(QString::number(row));
            QDir().mkpath(dir);
            QFile file(dir + QLatin1Char('/') + name);
            const QByteArray bytes = document_->ReadPacked(*theme.packed, theme.packed->size);
            // A file that does not open or is not fully written is left out of the URLs, without a
            // message.
            if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
                urls << QUrl::fromLocalFile(file.fileName());
        } catch (const FileError& error) {
            // Any read failure drops the whole drag rather than giving part of it.
            emit ReadFailed(QString::fromStdString(error.Text()));
            return nullptr;
        }
    }
    if (leftOut > 0)
        emit LeftOutOfDrag(leftOut);
    // The drag that asked for it takes ownership of the QMimeData.
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    mime->setText(lines.join(QLatin1Char('\n')));
    return mime;
}
