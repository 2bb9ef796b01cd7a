// SPDX-License-Identifier: MIT
#include "ThemeFilterModel.h"

#include "BackgroundJob.h"
#include "EntryContent.h"
#include "FileError.h"
#include "ThemeModel.h"

#include <QItemSelection>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

bool KindPasses(ThemeFilterModel::KindFilter filter, const ThemeRow& row,
                const FolderMarks* marks) {
    const LineKind kind = row.kind;
    switch (filter) {
    case ThemeFilterModel::kDifferingKinds:
        // Without marks from a compared folder, no row passes.
        return marks && marks->rows.contains(row.row);
    case ThemeFilterModel::kAllKinds:
        return true;
    case ThemeFilterModel::kPackedKinds:
    // Pictures pass here as any packed row. Work then narrows them to lines whose name ends like a
    // picture.
    case ThemeFilterModel::kPictureKinds:
        return kind == LineKind::Packed || kind == LineKind::PackedOnly;
    case ThemeFilterModel::kRuntimeKind:
        return kind == LineKind::LoadedAtRuntime;
    case ThemeFilterModel::kPlainKind:
        return kind == LineKind::Plain;
    }
    return true;
}

// Whether `bytes` hold `needle` ignoring the case of ASCII letters; `needle` is lower case.
bool HoldsAscii(std::string_view bytes, std::string_view needle) {
    auto lower = [](char c) {
        // Cast to unsigned char first, because std::tolower is undefined for the negative values
        // that bytes above 0x7F take as char. Only the haystack is lowered, since the needle
        // already is.
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end(),
                       [&](char a, char b) { return lower(a) == b; }) != bytes.end();
}

// A worker's result. `shown` holds source rows in display order; `at` is its inverse, left empty
// when not needed; `failure` is a read error's text.
struct Worked {
    std::vector<int> shown;
    std::vector<int> at;
    QString failure;
};

// Everything the worker needs, copied when it starts. The shared pointers keep the document and
// marks alive even if the source model moves on while the job runs.
struct Request {
    std::shared_ptr<const ThemeDocument> document;
    std::shared_ptr<const FolderMarks> marks;
    ThemeFilterModel::KindFilter kinds;
    QString text;
    int column;
    Qt::SortOrder order;
};

// Sorts `shown` by the key each row has, stably, so that rows of one key keep the theme's order.
template <typename Key>
void SortBy(std::vector<int>& shown, std::vector<Key> keys, Qt::SortOrder order) {
    // Sorts positions into `shown` rather than the rows themselves, because `keys[i]` belongs to
    // `shown[i]`. For example, keys {5,3,5} ascending give places {1,0,2}. Descending swaps the
    // comparison instead of reversing, so rows with equal keys stay in theme order both ways.
    std::vector<int> place(shown.size());
    for (size_t i = 0; i < place.size(); ++i)
        place[i] = static_cast<int>(i);
    std::stable_sort(place.begin(), place.end(), [&](int a, int b) {
        return order == Qt::AscendingOrder
                   ? keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)]
                   : keys[static_cast<size_t>(b)] < keys[static_cast<size_t>(a)];
    });
    std::vector<int> sorted(shown.size());
    for (size_t i = 0; i < place.size(); ++i)
        sorted[i] = shown[static_cast<size_t>(place[i])];
    shown = std::move(sorted);
}

Worked Work(const Request& request, const std::atomic<bool>& cancel) {
    Worked worked;
    const ThemeDocument& document = *request.document;
    ThemeReader reader = document.NewReader();
    ThemeRows rows(document.Index(), reader);
    const QString& text = request.text;
    // An all-ASCII filter is matched bytewise against the raw text. Any other filter needs each
    // text decoded through NameText for a case-blind compare.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    const std::string needle = text.toLower().toStdString();
    const int count = static_cast<int>(document.Index().Rows());
    const int column = request.column;
    std::vector<qint64> numbers;
    std::vector<std::string> texts;
    // Once cancelled, the loop stops and the rows gathered so far are returned unsorted.
    for (int i = 0; i < count && !cancel; ++i) {
        // Only a sort by size needs the blocks: reading each would read the image data again.
        const ThemeRow row =
            rows.Row(i, column == ThemeModel::kSizeColumn ? ThemeRows::Read::Whole
                                                          : ThemeRows::Read::IndexOnly);
        if (!KindPasses(request.kinds, row, request.marks.get()))
            continue;
        if (request.kinds == ThemeFilterModel::kPictureKinds && !NamesPicture(reader, row.text))
            continue;
        std::string bytes;
        // Text is read only to filter or to sort by it, and at most kShownBytes of it. Text that
        // appears only past those bytes does not match.
        if (!text.isEmpty() || column == ThemeModel::kTextColumn)
            bytes = reader.ReadText(
                TextRef{row.text.offset, std::min(row.text.length, ThemeModel::kShownBytes)});
        if (!text.isEmpty() && (ascii ? !HoldsAscii(bytes, needle)
                                      : !NameText(bytes).contains(text, Qt::CaseInsensitive)))
            continue;
        worked.shown.push_back(i);
        // At most one key is pushed per shown row, keeping keys parallel to `worked.shown`. The
        // line column pushes none, so its order is the theme's, reversed below when descending.
        switch (column) {
        case ThemeModel::kKindColumn:
            texts.push_back(KindText(row.kind).toStdString());
            break;
        case ThemeModel::kSizeColumn:
            // A row with no packed file sorts as -1, ahead of every packed size when ascending.
            numbers.push_back(row.packed ? row.packed->size : -1);
            break;
        case ThemeModel::kFolderColumn:
            texts.push_back(request.marks ? request.marks->TextOf(i).toStdString() : std::string());
            break;
        case ThemeModel::kTextColumn:
        case ThemeModel::kPictureColumn:
            texts.push_back(NameText(bytes).toLower().toStdString());
            break;
        default:
            break;
        }
    }
    if (cancel)
        return worked;
    // Each key list is non-empty only when its column is sorted and some row is shown. With no
    // rows, nothing needs sorting.
    if (!numbers.empty())
        SortBy(worked.shown, std::move(numbers), request.order);
    else if (!texts.empty())
        SortBy(worked.shown, std::move(texts), request.order);
    else if (request.order == Qt::DescendingOrder)
        std::reverse(worked.shown.begin(), worked.shown.end());
    // Only in line-ascending order is `shown` increasing. ShownRow then binary-searches it, and
    // `at`, one int per source row, is not kept.
    if (column != ThemeModel::kLineColumn || request.order != Qt::AscendingOrder) {
        worked.at.assign(static_cast<size_t>(count), -1);
        for (size_t i = 0; i < worked.shown.size(); ++i)
            worked.at[static_cast<size_t>(worked.shown[i])] = static_cast<int>(i);
    }
    return worked;
}

// Rows, in any order, as the fewest ranges of whole rows of `model`.
QItemSelection RangesOf(std::vector<int> rows, const QAbstractItemModel& model) {
    // Duplicates are dropped, then runs of consecutive rows are merged. For example, {7,3,4,5,7}
    // becomes {3,4,5,7}, giving ranges 3–5 and 7–7, each spanning every column.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QItemSelection selection;
    const int last = model.columnCount() - 1;
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.append(QItemSelectionRange(model.index(rows[i], 0), model.index(rows[j], last)));
        i = j + 1;
    }
    return selection;
}

// The same rows, every column of them, in `model`.
QItemSelection WholeRows(const QItemSelection& selection, const QAbstractItemModel& model) {
    QItemSelection whole;
    // With rows mapping to themselves, only the columns need widening to whole rows.
    const int last = model.columnCount() - 1;
    for (const QItemSelectionRange& range : selection)
        whole.append(
            QItemSelectionRange(model.index(range.top(), 0), model.index(range.bottom(), last)));
    return whole;
}

} // namespace

ThemeFilterModel::ThemeFilterModel(ThemeModel& rows, KindFilter kinds, QObject* parent)
    : QAbstractProxyModel(parent), rows_(rows), kinds_(kinds), column_(ThemeModel::kLineColumn),
      job_(new BackgroundJob(this)) {
    QAbstractProxyModel::setSourceModel(&rows);
    // The running job is stopped before the source's rows go away.
    connect(&rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        job_->Stop();
        beginResetModel();
    });
    connect(&rows, &QAbstractItemModel::modelReset, this, [this] {
        at_.clear();
        // When a filter or sort applies, the rows start empty and stay so until the job's result
        // replaces them.
        if (InTheThemesOrder() || !rows_.Document())
            shown_.reset();
        else
            shown_.emplace();
        endResetModel();
        if (shown_)
            Start();
        else
            emit FilterDone();
    });
    connect(&rows, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // A single changed row is forwarded only if shown. A multi-row change may be
                // scattered when sorted, so every shown row is flagged for those columns.
                if (from.row() == to.row()) {
                    const int row = ShownRow(from.row());
                    if (row >= 0)
                        emit dataChanged(index(row, from.column()), index(row, to.column()), roles);
                } else if (rowCount() > 0) {
                    emit dataChanged(index(0, from.column()), index(rowCount() - 1, to.column()),
                                     roles);
                }
            });
    connect(&rows, &QAbstractItemModel::headerDataChanged, this,
            &QAbstractItemModel::headerDataChanged);
}

// Stopped here because the job's result function captures `this`.
ThemeFilterModel::~ThemeFilterModel() {
    job_->Stop();
}

bool ThemeFilterModel::InTheThemesOrder() const {
    // Only in this state are rows mapped to themselves, with `shown_` and `at_` both empty.
    return kinds_ == kAllKinds && text_.isEmpty() && column_ == ThemeModel::kLineColumn &&
           order_ == Qt::AscendingOrder;
}

void ThemeFilterModel::SetFilter(KindFilter kinds, const QString& text) {
    kinds_ = kinds;
    text_ = text;
    Refresh();
}

void ThemeFilterModel::sort(int column, Qt::SortOrder order) {
    // An invalid column, such as -1, returns to the theme's order. An unchanged sort returns
    // without emitting FilterDone.
    if (column < 0 || column >= ThemeModel::kColumns)
        column = ThemeModel::kLineColumn;
    if (column == column_ && order == order_)
        return;
    column_ = column;
    order_ = order;
    Refresh();
}

void ThemeFilterModel::Refresh() {
    job_->Stop();
    // Dropping a kept mapping needs a reset. Without one, the view already shows the theme's
    // order, and FilterDone is emitted at once.
    if (!rows_.Document() || InTheThemesOrder()) {
        if (shown_) {
            beginResetModel();
            shown_.reset();
            at_.clear();
            endResetModel();
        }
        emit FilterDone();
        return;
    }
    Start();
}

void ThemeFilterModel::Start() {
    // The request is a copy, so the worker reads no member of this model while the GUI may change
    // them.
    Request request{rows_.Document(), rows_.Marks(), kinds_, text_, column_, order_};
    job_->Start([this, request](BackgroundJob::Progress& progress) -> std::function<void()> {
        auto worked = std::make_shared<Worked>();
        // If Work throws, `worked` keeps its defaults, so a read failure shows no rows and reports
        // the error.
        try {
            *worked = Work(request, progress.cancel);
        } catch (const FileError& error) {
            worked->failure = QString::fromStdString(error.Text());
        }
        // The result replaces the rows in one model reset. Any failure is then sent out through
        // the source model's ReadFailed, before FilterDone.
        return [this, worked] {
            beginResetModel();
            shown_ = std::move(worked->shown);
            at_ = std::move(worked->at);
            endResetModel();
            if (!worked->failure.isEmpty())
                emit rows_.ReadFailed(worked->failure);
            emit FilterDone();
        };
    });
}

int ThemeFilterModel::SourceRow(int row) const {
    // Without a mapping the row is the source row. Any position outside `shown_` gives -1.
    if (!shown_)
        return row;
    return row >= 0 && row < static_cast<int>(shown_->size()) ? (*shown_)[static_cast<size_t>(row)]
                                                              : -1;
}

int ThemeFilterModel::ShownRow(int sourceRow) const {
    if (sourceRow < 0)
        return -1;
    // Three lookups. Identity is bounded by the source's row count; when sorted, `at_` gives the
    // answer; otherwise `shown_` is ascending and is binary-searched. With `shown_` {2,5,9}, row 5
    // gives 1 and row 6 gives -1.
    if (!shown_)
        return sourceRow < rows_.rowCount() ? sourceRow : -1;
    if (!at_.empty())
        return sourceRow < static_cast<int>(at_.size()) ? at_[static_cast<size_t>(sourceRow)] : -1;
    auto found = std::lower_bound(shown_->begin(), shown_->end(), sourceRow);
    return found != shown_->end() && *found == sourceRow ? static_cast<int>(found - shown_->begin())
                                                         : -1;
}

QModelIndex ThemeFilterModel::mapToSource(const QModelIndex& proxyIndex) const {
    // A row the mapping cannot place yields an invalid source index, because `rows_.index` rejects
    // row -1.
    if (!proxyIndex.isValid())
        return {};
    return rows_.index(SourceRow(proxyIndex.row()), proxyIndex.column());
}

QModelIndex ThemeFilterModel::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!sourceIndex.isValid())
        return {};
    const int row = ShownRow(sourceIndex.row());
    return row >= 0 ? index(row, sourceIndex.column()) : QModelIndex();
}

QItemSelection ThemeFilterModel::mapSelectionToSource(const QItemSelection& selection) const {
    // Each selected row is mapped on its own, then the rows are merged back into the fewest
    // whole-row ranges.
    if (!shown_)
        return selection.isEmpty() ? selection : WholeRows(selection, rows_);
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selection)
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (const int source = SourceRow(row); source >= 0)
                rows.push_back(source);
    return RangesOf(std::move(rows), rows_);
}

QItemSelection ThemeFilterModel::mapSelectionFromSource(const QItemSelection& selection) const {
    if (!shown_)
        return selection.isEmpty() ? selection : WholeRows(selection, *this);
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selection) {
        if (shown_ && at_.empty()) {
            // In the theme's order: a range stays one range.
            auto first = std::lower_bound(shown_->begin(), shown_->end(), range.top());
            // Finds the shown positions inside the range directly, without a search per row. With
            // `shown_` {2,5,9}, source rows 4–9 give positions 1 and 2.
            auto last = std::upper_bound(first, shown_->end(), range.bottom());
            for (auto at = first; at != last; ++at)
                rows.push_back(static_cast<int>(at - shown_->begin()));
            continue;
        }
        // When sorted, a source range may scatter, so each row is looked up through `at_`.
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (const int shown = ShownRow(row); shown >= 0)
                rows.push_back(shown);
    }
    return RangesOf(std::move(rows), *this);
}

QModelIndex ThemeFilterModel::index(int row, int column, const QModelIndex& parent) const {
    // A flat table: nothing has children, and indexes out of range are invalid.
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex ThemeFilterModel::parent(const QModelIndex&) const {
    return {};
}

int ThemeFilterModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    // Without a mapping, every source row is shown.
    return shown_ ? static_cast<int>(shown_->size()) : rows_.rowCount();
}

int ThemeFilterModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_.columnCount();
}
