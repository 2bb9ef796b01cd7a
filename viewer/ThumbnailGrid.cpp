// SPDX-License-Identifier: MIT
#include "ThumbnailGrid.h"

#include "ThemeModel.h"
#include "ThumbnailProvider.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// The space above the picture; half of it separates the picture from the caption. The grid size
// adds it twice.
constexpr int kMargin = 6;

// Draws each cell from the model's roles alone: the thumbnail centred, or the problem text, or an
// empty frame while the thumbnail is made, with the file name elided below.
class ThumbnailDelegate : public QStyledItemDelegate {
public:
    explicit ThumbnailDelegate(ThumbnailGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // Every cell is the grid size, as uniform item sizes expect.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return grid_->gridSize();
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QWidget* widget = item.widget;
        widget->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
        const int size = ThumbnailProvider::kThumbnailSize;
        // The thumbnail's box is centred across the cell and kMargin below its top: a 132-pixel
        // cell places it 18 pixels in.
        const QRect picture(item.rect.x() + (item.rect.width() - size) / 2, item.rect.y() + kMargin,
                            size, size);
        const bool selected = item.state & QStyle::State_Selected;
        const QColor text =
            item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        painter->save();
        // Asking for the decoration is what makes the model request the thumbnail when it is not
        // made yet.
        const QImage image = index.data(Qt::DecorationRole).value<QImage>();
        const QString problem = index.data(ThemeModel::kThumbnailProblemRole).toString();
        if (!image.isNull()) {
            QRect target(QPoint(), image.size());
            // A thumbnail smaller than the box, as one of a long, thin picture is, is centred in
            // it.
            target.moveCenter(picture.center());
            painter->drawImage(target, image);
        } else if (!problem.isEmpty()) {
            painter->setPen(item.palette.color(QPalette::PlaceholderText));
            painter->drawText(picture, Qt::AlignCenter | Qt::TextWordWrap, problem);
        } else {
            painter->setPen(item.palette.color(QPalette::Mid));
            // No image and no problem means the thumbnail is still being made; a square inset in
            // the box stands in for it.
            painter->drawRect(picture.adjusted(8, 8, -9, -9));
        }
        const QRect caption(item.rect.x() + 2, picture.bottom() + kMargin / 2,
                            item.rect.width() - 4, item.fontMetrics.height());
        painter->setPen(text);
        // Eliding in the middle keeps the end of the file name, with its extension, in view.
        painter->drawText(caption, Qt::AlignHCenter | Qt::AlignTop,
                          item.fontMetrics.elidedText(item.text, Qt::ElideMiddle, caption.width()));
        // Restored before the focus frame, so the frame is drawn with the style's own pen.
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

// List mode with left-to-right flow and wrapping lays the cells out as a grid; Adjust lays them
// out again whenever the width changes.
ThumbnailGrid::ThumbnailGrid(QWidget* parent) : QListView(parent) {
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // Every cell the same size: the view then never asks the rows it does not show.
    setUniformItemSizes(true);
    const int size = ThumbnailProvider::kThumbnailSize;
    // With 96-pixel thumbnails: 96 + 12 + 24 = 132 pixels wide, and 96 + 12 plus one line of text
    // high.
    setGridSize(QSize(size + 2 * kMargin + 24, size + 2 * kMargin + fontMetrics().height()));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new ThumbnailDelegate(this));
    setAccessibleName(tr("Packed pictures"));
    setObjectName(QStringLiteral("pictures"));
    setDragEnabled(true);
    // Pictures can be dragged out but not dropped in.
    setDragDropMode(QAbstractItemView::DragOnly);
}

void ThumbnailGrid::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    // Laid out at once for the size it is shown at, not after the view's delay: a first paint at
    // an older width would ask for the thumbnails of cells that are not in view.
    doItemsLayout();
}
