// SPDX-License-Identifier: MIT
#include "ThumbnailGrid.h"

#include "BackgroundJob.h"
#include "FileError.h"
#include "ThemeModel.h"
#include "Thumbnail.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {

constexpr int kMargin = 6;

// The file a line names, without its folders: what fits under a thumbnail.
QString FileNameOf(const QString& line) {
    const QString path = line.mid(line.indexOf(QLatin1Char('=')) + 1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

class ThumbnailDelegate : public QStyledItemDelegate {
public:
    explicit ThumbnailDelegate(ThumbnailGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return grid_->gridSize();
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QWidget* widget = item.widget;
        widget->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
        const int size = ThumbnailGrid::kThumbnailSize;
        const QRect picture(item.rect.x() + (item.rect.width() - size) / 2, item.rect.y() + kMargin,
                            size, size);
        const bool selected = item.state & QStyle::State_Selected;
        const QColor text =
            item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        painter->save();
        if (const ThumbnailGrid::Thumbnail* thumbnail = grid_->ThumbnailAt(index.row())) {
            if (!thumbnail->image.isNull()) {
                QRect target(QPoint(), thumbnail->image.size());
                target.moveCenter(picture.center());
                painter->drawImage(target, thumbnail->image);
            } else {
                painter->setPen(item.palette.color(QPalette::PlaceholderText));
                painter->drawText(picture, Qt::AlignCenter | Qt::TextWordWrap,
                                  ThumbnailGrid::tr("does not decode"));
            }
        } else {
            painter->setPen(item.palette.color(QPalette::Mid));
            painter->drawRect(picture.adjusted(8, 8, -9, -9));
        }
        const QRect caption(item.rect.x() + 2, picture.bottom() + kMargin / 2,
                            item.rect.width() - 4, item.fontMetrics.height());
        painter->setPen(text);
        painter->drawText(
            caption, Qt::AlignHCenter | Qt::AlignTop,
            item.fontMetrics.elidedText(FileNameOf(item.text), Qt::ElideMiddle, caption.width()));
        painter->restore();
        if (item.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(item);
            focus.backgroundColor = item.palette.color(QPalette::Window);
            widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }

private:
    ThumbnailGrid* grid_;
};

} // namespace

ThumbnailGrid::ThumbnailGrid(QWidget* parent)
    : QListView(parent), thumbnails_(kKeptThumbnails), making_(new BackgroundJob(this)) {
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // Every cell the same size: the view then never asks the rows it does not show.
    setUniformItemSizes(true);
    setGridSize(QSize(kThumbnailSize + 2 * kMargin + 24,
                      kThumbnailSize + 2 * kMargin + fontMetrics().height()));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new ThumbnailDelegate(this));
    setAccessibleName(tr("Packed pictures"));
}

ThumbnailGrid::~ThumbnailGrid() {
    making_->Stop();
}

bool ThumbnailGrid::Pending() const {
    return pending_ || making_->Running() || !large_.empty();
}

void ThumbnailGrid::SetPictures(ThemeModel* model) {
    pictures_ = model;
    setModel(model);
    setModelColumn(ThemeModel::kTextColumn);
    // Theme rows name the same pictures through any filter; only another theme empties the cache.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (document_.lock() != pictures_->Document()) {
            making_->Stop();
            large_.clear();
            waiting_.clear();
            thumbnails_.clear();
            document_ = pictures_->Document();
        }
    });
}

const ThumbnailGrid::Thumbnail* ThumbnailGrid::ThumbnailAt(int row) {
    const qint64 themeRow = pictures_->ThemeRowAt(row);
    if (const Thumbnail* kept = thumbnails_.object(themeRow))
        return kept;
    if (waiting_.contains(themeRow))
        return nullptr;
    if (paintClock_.isValid() && paintClock_.elapsed() >= kPaintBudgetMs) {
        pending_ = true;
        return nullptr;
    }
    auto thumbnail = std::make_unique<Thumbnail>();
    try {
        const ThemeRow picture = pictures_->RowAt(row);
        if (picture.packed && picture.packed->size > kInlineBytes &&
            picture.packed->size <= kLargestPicture) {
            large_.emplace_back(themeRow, *picture.packed);
            waiting_.insert(themeRow);
            if (!making_->Running())
                MakeNextLarge();
            return nullptr;
        }
        if (picture.packed && picture.packed->size <= kLargestPicture) {
            QByteArray bytes =
                ReadPacked(pictures_->Reader(), *picture.packed, picture.packed->size);
            if (auto image = DecodeThumbnail(std::move(bytes), kThumbnailSize))
                thumbnail->image = std::move(*image);
        }
    } catch (const FileError&) {
        // Drawn as not decoding; the model tells of a file that cannot be read.
    }
    ++made_;
    thumbnails_.insert(themeRow, thumbnail.release());
    return thumbnails_.object(themeRow);
}

void ThumbnailGrid::MakeNextLarge() {
    const auto document = pictures_->Document();
    if (large_.empty() || !document)
        return;
    const auto [themeRow, file] = large_.front();
    large_.pop_front();
    making_->Start([this, document, themeRow = themeRow,
                    file = file](const std::atomic<bool>&) -> std::function<void()> {
        auto thumbnail = std::make_shared<Thumbnail>();
        try {
            ThemeReader reader = document->NewReader();
            if (auto image = DecodeThumbnail(ReadPacked(reader, file, file.size), kThumbnailSize))
                thumbnail->image = std::move(*image);
        } catch (const FileError&) {
            // Drawn as not decoding, as in a paint.
        }
        return [this, themeRow, thumbnail] {
            waiting_.remove(themeRow);
            ++made_;
            thumbnails_.insert(themeRow, new Thumbnail(std::move(*thumbnail)));
            viewport()->update();
            MakeNextLarge();
        };
    });
}

void ThumbnailGrid::paintEvent(QPaintEvent* event) {
    pending_ = false;
    paintClock_.start();
    QListView::paintEvent(event);
    paintClock_.invalidate();
    if (pending_ && !repaintQueued_) {
        repaintQueued_ = true;
        // After what waits in the queue, so scrolling and typing go first.
        QTimer::singleShot(0, this, [this] {
            repaintQueued_ = false;
            viewport()->update();
        });
    }
}
