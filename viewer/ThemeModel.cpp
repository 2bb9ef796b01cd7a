// SPDX-License-Identifier: MIT
#include "ThemeModel.h"

#include "BackgroundJob.h"
#include "EntryContent.h"
#include "FileError.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr int kCachedRows = 2048;

bool KindPasses(ThemeModel::KindFilter filter, const ThemeRow& row, const FolderMarks* marks) {
    const LineKind kind = row.kind;
    switch (filter) {
    case ThemeModel::kDifferingKinds:
        return marks && marks->rows.contains(row.row);
    case ThemeModel::kAllKinds:
        return true;
    case ThemeModel::kPackedKinds:
        return kind == LineKind::Packed || kind == LineKind::PackedOnly;
    case ThemeModel::kRuntimeKind:
        return kind == LineKind::LoadedAtRuntime;
    case ThemeModel::kPlainKind:
        return kind == LineKind::Plain;
    case ThemeModel::kPictureKinds:
        return kind == LineKind::Packed || kind == LineKind::PackedOnly;
    }
    return true;
}

// Whether a packed row's line names a picture: its last bytes are enough to tell.
bool NamesPicture(ThemeReader& reader, const TextRef& text) {
    constexpr std::int64_t kTail = 64;
    const std::int64_t tail = std::min(text.length, kTail);
    return NamedKindOf(NameText(reader.ReadText(
               TextRef{text.offset + text.length - tail, tail}))) == NamedKind::kPicture;
}

// Whether `bytes` hold `needle` ignoring the case of ASCII letters; `needle` is lower case.
bool HoldsAscii(std::string_view bytes, std::string_view needle) {
    auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end(),
                       [&](char a, char b) { return lower(a) == b; }) != bytes.end();
}

std::vector<qint64> FilterRows(const ThemeDocument& document, const FolderMarks* marks,
                               ThemeModel::KindFilter kinds, const QString& text,
                               const std::atomic<bool>& cancel) {
    ThemeReader reader = document.NewReader();
    ThemeRows rows(document.Index(), reader);
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    const std::string needle = text.toLower().toStdString();
    std::vector<qint64> shown;
    const qint64 count = document.Index().Rows();
    for (qint64 i = 0; i < count && !cancel; ++i) {
        ThemeRow row = rows.Row(i);
        if (!KindPasses(kinds, row, marks))
            continue;
        if (kinds == ThemeModel::kPictureKinds && !NamesPicture(reader, row.text))
            continue;
        if (!text.isEmpty()) {
            TextRef part{row.text.offset, std::min(row.text.length, ThemeModel::kShownBytes)};
            std::string bytes = reader.ReadText(part);
            if (ascii ? !HoldsAscii(bytes, needle)
                      : !NameText(bytes).contains(text, Qt::CaseInsensitive))
                continue;
        }
        shown.push_back(i);
    }
    return shown;
}

} // namespace

ThemeModel::ThemeModel(QObject* parent)
    : QAbstractTableModel(parent), filter_(new BackgroundJob(this)) {}

ThemeModel::~ThemeModel() {
    StopFilter();
}

void ThemeModel::StopFilter() {
    filter_->Stop();
    filtering_ = false;
}

void ThemeModel::SetMarks(std::shared_ptr<const FolderMarks> marks) {
    marks_ = std::move(marks);
    emit headerDataChanged(Qt::Horizontal, kFolderColumn, kFolderColumn);
    if (rowCount() > 0)
        emit dataChanged(index(0, kFolderColumn), index(rowCount() - 1, kFolderColumn));
}

void ThemeModel::SetDocument(std::shared_ptr<const ThemeDocument> document, KindFilter kinds,
                             const QString& text) {
    StopFilter();
    beginResetModel();
    rows_.reset();
    reader_.reset();
    cache_.clear();
    filtered_.reset();
    readFailed_ = false;
    marks_.reset();
    document_ = std::move(document);
    if (document_) {
        try {
            reader_ = std::make_unique<ThemeReader>(document_->NewReader());
            rows_ = std::make_unique<ThemeRows>(document_->Index(), *reader_);
        } catch (const FileError& error) {
            document_.reset();
            endResetModel();
            emit ReadFailed(QString::fromStdString(error.Text()));
            return;
        }
    }
    const bool filtered = document_ && (kinds != kAllKinds || !text.isEmpty());
    if (filtered)
        filtered_.emplace();
    endResetModel();
    if (filtered)
        SetFilter(kinds, text);
}

void ThemeModel::SetFilter(KindFilter kinds, const QString& text) {
    StopFilter();
    if (!document_ || (kinds == kAllKinds && text.isEmpty())) {
        beginResetModel();
        filtered_.reset();
        cache_.clear();
        endResetModel();
        emit FilterDone();
        return;
    }
    filtering_ = true;
    filter_->Start([this, document = document_, marks = marks_, kinds,
                    text](const std::atomic<bool>& cancel) -> std::function<void()> {
        std::vector<qint64> rows;
        QString failure;
        try {
            rows = FilterRows(*document, marks.get(), kinds, text, cancel);
        } catch (const FileError& error) {
            failure = QString::fromStdString(error.Text());
        }
        return [this, rows = std::move(rows), failure]() mutable {
            beginResetModel();
            filtered_ = std::move(rows);
            cache_.clear();
            endResetModel();
            filtering_ = false;
            if (!failure.isEmpty())
                emit ReadFailed(failure);
            emit FilterDone();
        };
    });
}

qint64 ThemeModel::ThemeRowAt(int shownRow) const {
    if (filtered_)
        return (*filtered_)[static_cast<size_t>(shownRow)];
    return shownRow;
}

int ThemeModel::ShownRowOf(qint64 themeRow) const {
    if (!document_ || themeRow < 0)
        return -1;
    if (!filtered_)
        return themeRow < document_->Index().Rows() ? static_cast<int>(themeRow) : -1;
    auto found = std::lower_bound(filtered_->begin(), filtered_->end(), themeRow);
    return found != filtered_->end() && *found == themeRow
               ? static_cast<int>(found - filtered_->begin())
               : -1;
}

ThemeRow ThemeModel::RowAt(int shownRow) const {
    return rows_->Row(ThemeRowAt(shownRow));
}

QString ThemeModel::TextOf(const ThemeRow& row) const {
    const bool cut = row.text.length > kShownBytes;
    QString text = NameText(
        reader_->ReadText(TextRef{row.text.offset, std::min(row.text.length, kShownBytes)}));
    if (cut)
        text += QChar(0x2026);
    return text;
}

const ThemeModel::Shown* ThemeModel::Cached(int shownRow) const {
    const qint64 themeRow = ThemeRowAt(shownRow);
    auto found = cache_.constFind(themeRow);
    if (found != cache_.constEnd())
        return &found.value();
    if (readFailed_)
        return nullptr;
    try {
        Shown shown;
        shown.row = rows_->Row(themeRow);
        shown.text = TextOf(shown.row);
        if (cache_.size() >= kCachedRows)
            cache_.clear();
        return &cache_.insert(themeRow, std::move(shown)).value();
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
    return static_cast<int>(filtered_ ? static_cast<qint64>(filtered_->size())
                                      : document_->Index().Rows());
}

int ThemeModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant ThemeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == kRowRole)
        return static_cast<qlonglong>(ThemeRowAt(index.row()));
    if (role != Qt::DisplayRole && role != kKindRole && role != Qt::ToolTipRole &&
        role != Qt::TextAlignmentRole && role != Qt::AccessibleTextRole)
        return {};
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
    switch (index.column()) {
    case kLineColumn:
        return row.line >= 0 ? QVariant(static_cast<qlonglong>(row.line + 1)) : QVariant();
    case kKindColumn:
        return KindText(row.kind);
    case kTextColumn:
        return shown->text;
    case kSizeColumn:
        return row.packed ? QVariant(QString::number(row.packed->size)) : QVariant();
    case kFolderColumn:
        return marks_ ? QVariant(marks_->TextOf(row.row)) : QVariant();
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
        return tr("In the folder");
    default:
        return {};
    }
}
