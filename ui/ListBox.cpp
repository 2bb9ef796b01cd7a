// SPDX-License-Identifier: MIT
#include "ListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolTip>

#include <algorithm>
#include <limits>

namespace {

// One frame at 60 Hz: the scroll bar catches up with the appends this often.
constexpr int FrameMs = 16;

} // namespace

TListBox::TListBox(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(1);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    rangeTimer_.setSingleShot(true);
    rangeTimer_.setInterval(FrameMs);
    connect(&rangeTimer_, &QTimer::timeout, this, &TListBox::SyncScrollRange);
    // A press or wheel on the scroll bar (the list's own wheel events go there too) must see
    // every line.
    verticalScrollBar()->installEventFilter(this);
    UpdateScrollRange();
}

bool TListBox::AddItem(const QString& line) {
    if (items_.size() >= std::numeric_limits<int>::max())
        return false;
    items_.append(line);
    const int row = Count() - 1;
    // The range only grows here, so the row at the top stays put until the timer catches up.
    rangeStale_ = true;
    if (!rangeTimer_.isActive())
        rangeTimer_.start();
    // Only a line that lands in view needs painting; the rest is the scroll bar's range.
    if (row - TopIndex() <= VisibleRows())
        viewport()->update(ItemRect(row));
    return true;
}

void TListBox::SetItemHeight(int height) {
    itemHeight_ = std::max(1, height);
    UpdateScrollRange();
    viewport()->update();
}

void TListBox::SetItemIndex(int row) {
    // Scrolling to the row needs the range of every line.
    SyncScrollRange();
    row = Count() == 0 ? -1 : std::clamp(row, 0, Count() - 1);
    if (row == itemIndex_)
        return;
    if (itemIndex_ >= 0)
        viewport()->update(ItemRect(itemIndex_));
    itemIndex_ = row;
    if (row < 0)
        return;
    if (row < TopIndex())
        verticalScrollBar()->setValue(row);
    else if (row >= TopIndex() + VisibleRows())
        verticalScrollBar()->setValue(row - VisibleRows() + 1);
    viewport()->update(ItemRect(row));
}

void TListBox::SetItemToolTip(int row, const QString& tip) {
    if (tip.isEmpty())
        toolTips_.remove(row);
    else
        toolTips_.insert(row, tip);
}

int TListBox::RowAt(int y) const {
    if (y < 0)
        return -1;
    const int row = TopIndex() + y / itemHeight_;
    return row < Count() ? row : -1;
}

bool TListBox::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = ItemToolTip(RowAt(help->pos().y()));
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport(),
                               ItemRect(RowAt(help->pos().y())));
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

int TListBox::TopIndex() const {
    return verticalScrollBar()->value();
}

QRect TListBox::ItemRect(int row) const {
    return QRect(0, (row - TopIndex()) * itemHeight_, viewport()->width(), itemHeight_);
}

int TListBox::VisibleRows() const {
    return std::max(1, viewport()->height() / itemHeight_);
}

void TListBox::SyncScrollRange() {
    if (rangeStale_)
        UpdateScrollRange();
}

void TListBox::UpdateScrollRange() {
    rangeStale_ = false;
    rangeTimer_.stop();
    const int rows = VisibleRows();
    verticalScrollBar()->setPageStep(rows);
    verticalScrollBar()->setRange(0, std::max(0, Count() - rows));
}

bool TListBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == verticalScrollBar()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            SyncScrollRange();
            break;
        default:
            break;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TListBox::paintEvent(QPaintEvent* event) {
    SyncScrollRange();
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int first = TopIndex() + std::max(0, area.top() / itemHeight_);
    const int last = std::min(Count() - 1, TopIndex() + area.bottom() / itemHeight_);
    const int textMargin = 2;
    for (int row = first; row <= last; ++row) {
        const QRect rect = ItemRect(row);
        const bool selected = row == itemIndex_;
        if (selected)
            painter.fillRect(rect, palette().color(QPalette::Highlight));
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(rect.adjusted(textMargin, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, items_.at(row));
        if (selected && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect;
            focus.backgroundColor = palette().color(QPalette::Highlight);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
}

void TListBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void TListBox::keyPressEvent(QKeyEvent* event) {
    SyncScrollRange();
    const int current = std::max(itemIndex_, 0);
    switch (event->key()) {
    case Qt::Key_Up:
        SetItemIndex(itemIndex_ < 0 ? 0 : current - 1);
        break;
    case Qt::Key_Down:
        SetItemIndex(itemIndex_ < 0 ? 0 : current + 1);
        break;
    case Qt::Key_PageUp:
        SetItemIndex(current - VisibleRows() + 1);
        break;
    case Qt::Key_PageDown:
        SetItemIndex(current + VisibleRows() - 1);
        break;
    case Qt::Key_Home:
        SetItemIndex(0);
        break;
    case Qt::Key_End:
        SetItemIndex(Count() - 1);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TListBox::mousePressEvent(QMouseEvent* event) {
    SyncScrollRange();
    const int row = TopIndex() + event->position().toPoint().y() / itemHeight_;
    if (row < Count())
        SetItemIndex(row);
    event->accept();
}
