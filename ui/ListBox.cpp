// SPDX-License-Identifier: MIT
#include "ListBox.h"

#include "NameText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStaticText>
#include <QStringDecoder>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace {

// Between the box's left edge and its text.
constexpr int TextMargin = 2;

// No line counts as wider than this: Qt's own measures of text overflow not far above it, and
// nobody scrolls sideways through sixteen million pixels.
constexpr int kWidestLine = QWIDGETSIZE_MAX;

// A line longer than this, in bytes, is never laid out whole: it is measured by its characters'
// advances and drawn from the part that can show. Laying a line out takes memory in proportion
// to its length (a row of 512 MiB took the window to 4.2 GB), while a row shows a few hundred
// characters.
constexpr qsizetype kLongestLaidOut = 1 << 16;
// How far past each edge of the box a cut line is drawn, for the glyphs that reach over it.
constexpr int kCutMargin = 64;

// Tabs and line breaks are drawn on one line as drawText draws them.
bool HasTabOrBreak(QStringView line) {
    for (const QChar c : {QChar(u'\t'), QChar(u'\n'), QChar(u'\r'), QChar(QChar::LineSeparator)})
        if (line.contains(c))
            return true;
    return false;
}

QStaticText Prepared(const QString& line, const QFont& font) {
    QStaticText text(line);
    text.setTextFormat(Qt::PlainText);
    text.setPerformanceHint(QStaticText::AggressiveCaching);
    text.prepare(QTransform(), font);
    return text;
}

char16_t CodeOf(QChar c) {
    return c.unicode();
}
// A Latin-1 byte is the character of that code.
char16_t CodeOf(char c) {
    return static_cast<unsigned char>(c);
}

// Appends `bytes`, growing `text` in place: an append past its room would copy it whole into a
// new allocation, whose every page is new again.
void AppendBytes(QByteArray& text, QByteArrayView bytes) {
    const qsizetype room = text.capacity() - text.size();
    if (bytes.size() > room)
        text.reserve(std::max(2 * text.capacity(), text.size() + bytes.size()));
    text.append(bytes);
}

// An ASCII line is its own UTF-8, and most lines are.
void AppendUtf8(QByteArray& text, QLatin1StringView line) {
    if (IsAscii(std::string_view(line.data(), static_cast<size_t>(line.size()))))
        AppendBytes(text, QByteArrayView(line.data(), line.size()));
    else
        AppendBytes(text, QString(line).toUtf8());
}
void AppendUtf8(QByteArray& text, QStringView line) {
    AppendBytes(text, line.toUtf8());
}

// One line of a list box, as assistive technology sees it.
class ListBoxItemAccessible : public QAccessibleInterface {
public:
    ListBoxItemAccessible(TListBox* list, int row) : list_(list), row_(row) {}

    int Row() const { return row_; }

    bool isValid() const override { return list_ && row_ < list_->Count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(list_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid())
            return {};
        if (kind == QAccessible::Name)
            return list_->Item(row_);
        if (kind == QAccessible::Description)
            return list_->ItemToolTip(row_);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect local = list_->ItemRect(row_).intersected(list_->viewport()->rect());
        if (local.isEmpty())
            return {};
        return QRect(list_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = list_->ItemIndex() == row_;
        state.focused = state.selected && list_->hasFocus();
        const QRect shown = list_->ItemRect(row_);
        state.invisible = !list_->isVisible();
        state.offscreen = !list_->viewport()->rect().intersects(shown);
        return state;
    }

private:
    QPointer<TListBox> list_;
    int row_;
};

// A list box as assistive technology sees it: a list whose children are its lines.
class ListBoxAccessible : public QAccessibleWidget {
public:
    explicit ListBoxAccessible(TListBox* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~ListBoxAccessible() override {
        for (QAccessible::Id id : std::as_const(children_))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return List()->Count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= List()->Count())
            return nullptr;
        // One interface a line, made when first asked and kept: its id must stay the same.
        auto found = children_.constFind(index);
        if (found != children_.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto* item = new ListBoxItemAccessible(List(), index);
        children_.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto* item = dynamic_cast<const ListBoxItemAccessible*>(child);
        return item && item->isValid() ? item->Row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = List()->viewport()->mapFromGlobal(QPoint(x, y));
        if (!List()->viewport()->rect().contains(local))
            return nullptr;
        const int row = List()->RowAt(local.y());
        return row >= 0 ? child(row) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (!List()->hasFocus() || List()->ItemIndex() < 0)
            return nullptr;
        return child(List()->ItemIndex());
    }

private:
    TListBox* List() const { return static_cast<TListBox*>(widget()); }

    mutable QHash<int, QAccessible::Id> children_;
};

QAccessibleInterface* ListBoxAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TListBox") && object && object->isWidgetType())
        return new ListBoxAccessible(static_cast<TListBox*>(object));
    return nullptr;
}

} // namespace

TListBox::TListBox(QWidget* parent) : QAbstractScrollArea(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ListBoxAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(1);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // A press or wheel on a scroll bar (the list's own wheel events go there too) must see
    // every line.
    verticalScrollBar()->installEventFilter(this);
    horizontalScrollBar()->installEventFilter(this);
    ResetWidths();
    UpdateScrollRange();
}

TListBox::~TListBox() = default;

bool TListBox::AddItem(QStringView line) {
    return Append(line);
}

bool TListBox::AddItem(QLatin1StringView line) {
    return Append(line);
}

QByteArrayView TListBox::ItemBytes(int row) const {
    const qsizetype start = starts_.at(row);
    const qsizetype end = row + 1 < Count() ? starts_.at(row + 1) : text_.size();
    return QByteArrayView(text_).sliced(start, end - start);
}

QString TListBox::Item(int row) const {
    // A byte order mark at a line's start is part of the line, as it was appended.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(ItemBytes(row));
}

template <typename Visit> void TListBox::ForEachCharacter(int row, Visit visit) const {
    // Decoded a piece at a time, so that a long line needs no text of its own.
    constexpr qsizetype kPiece = 4096;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    std::vector<QChar> buffer(static_cast<size_t>(utf8.requiredSpace(kPiece)));
    const QByteArrayView bytes = ItemBytes(row);
    for (qsizetype at = 0; at < bytes.size(); at += kPiece) {
        const QChar* end = utf8.appendToBuffer(
            buffer.data(), bytes.sliced(at, std::min(kPiece, bytes.size() - at)));
        for (const QChar* c = buffer.data(); c != end; ++c)
            if (!visit(*c))
                return;
    }
}

TListBox::Part TListBox::VisiblePart(int row, qreal from, qreal to) {
    Part part;
    qreal x = 0;
    bool begun = false;
    ForEachCharacter(row, [&](QChar c) {
        const qreal advance = Advance(c.unicode());
        // A surrogate pair is begun and ended whole.
        if (!begun) {
            if (x + advance <= from || c.isLowSurrogate()) {
                x += advance;
                return x < kWidestLine;
            }
            begun = true;
            part.x = x;
        }
        if (x >= to && !c.isLowSurrogate())
            return false;
        part.text += c;
        x += advance;
        return true;
    });
    return part;
}

template <typename Line> bool TListBox::Append(Line line) {
    if (starts_.size() >= std::numeric_limits<int>::max())
        return false;
    starts_.append(text_.size());
    AppendUtf8(text_, line);
    const int row = Count() - 1;
    const int estimate = EstimatedWidth(line);
    if (estimate > widestEstimate_) {
        // Measured exactly only when it may be the widest; most lines are not.
        widestEstimate_ = estimate;
        widest_ = std::max(widest_, MeasuredWidth(estimate, row));
    }
    // The ranges only grow here, so the row at the top stays put while they are behind.
    if (updatesEnabled())
        UpdateScrollRange();
    else
        rangeStale_ = true;
    // Only a line that lands in view needs painting; the rest is the scroll bars' range.
    if (row - TopIndex() <= VisibleRows())
        viewport()->update(ItemRect(row));
    if (QAccessible::isActive()) {
        QAccessibleEvent created(this, QAccessible::ObjectCreated);
        created.setChild(row);
        QAccessible::updateAccessibility(&created);
    }
    return true;
}

qreal TListBox::Advance(char16_t code) {
    // In Qt's own fractions of a pixel, which a double sums exactly: a part of a line begins
    // where the whole line, laid out, would have it.
    if (code >= advances_.size())
        return QFontMetricsF(font()).horizontalAdvance(QChar(code));
    qreal& advance = advances_[code];
    if (advance < 0)
        advance = QFontMetricsF(font()).horizontalAdvance(QChar(code));
    return advance;
}

template <typename Line> int TListBox::EstimatedWidth(Line line) {
    qreal width = 0;
    for (const auto c : line) {
        width += Advance(CodeOf(c));
        if (width >= kWidestLine)
            return kWidestLine;
    }
    return static_cast<int>(std::ceil(width));
}

int TListBox::EstimatedWidth(int row) {
    qreal width = 0;
    ForEachCharacter(row, [&](QChar c) {
        width += Advance(c.unicode());
        return width < kWidestLine;
    });
    return std::min(static_cast<int>(std::ceil(width)), kWidestLine);
}

int TListBox::MeasuredWidth(int estimate, int row) const {
    // A line the estimate puts at the bound is not laid out whole only to be cut to it, and a
    // line too long to lay out is as wide as it is drawn.
    if (estimate >= kWidestLine || ItemBytes(row).size() > kLongestLaidOut)
        return estimate;
    return std::min(fontMetrics().horizontalAdvance(Item(row)), kWidestLine);
}

void TListBox::ResetWidths() {
    advances_.fill(-1);
    widestEstimate_ = 0;
    widest_ = 0;
    for (int row = 0; row < Count(); ++row) {
        const int estimate = EstimatedWidth(row);
        if (estimate > widestEstimate_) {
            widestEstimate_ = estimate;
            widest_ = std::max(widest_, MeasuredWidth(estimate, row));
        }
    }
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
    viewport()->update(ItemRect(FocusRow()));
    itemIndex_ = row;
    if (row < 0)
        return;
    if (row < TopIndex())
        verticalScrollBar()->setValue(row);
    else if (row >= TopIndex() + VisibleRows())
        verticalScrollBar()->setValue(row - VisibleRows() + 1);
    viewport()->update(ItemRect(row));
    NotifyAccessibility(row);
}

void TListBox::NotifyAccessibility(int row) const {
    if (!QAccessible::isActive())
        return;
    auto* self = const_cast<TListBox*>(this);
    QAccessibleEvent selection(self, QAccessible::Selection);
    selection.setChild(row);
    QAccessible::updateAccessibility(&selection);
    if (hasFocus()) {
        QAccessibleEvent focus(self, QAccessible::Focus);
        focus.setChild(row);
        QAccessible::updateAccessibility(&focus);
    }
}

QString TListBox::ItemToolTip(int row) const {
    if (row < 0 || row >= Count() || !toolTipSource_)
        return {};
    return toolTipSource_(row);
}

int TListBox::RowAt(int y) const {
    if (y < 0)
        return -1;
    const int row = TopIndex() + y / itemHeight_;
    return row < Count() ? row : -1;
}

void TListBox::CopySelected() const {
    if (itemIndex_ >= 0)
        QGuiApplication::clipboard()->setText(Item(itemIndex_));
}

void TListBox::CopyAll() const {
    QString all;
    for (int row = 0; row < Count(); ++row) {
        all += Item(row);
        all += QLatin1Char('\n');
    }
    QGuiApplication::clipboard()->setText(all);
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
    if (!rangeStale_)
        return;
    UpdateScrollRange();
    // The scroll area shows or hides a scroll bar on a queued call: made now, before the paint
    // that follows, rather than as a relayout and a paint of its own later.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TListBox::UpdateScrollRange() {
    rangeStale_ = false;
    const int rows = VisibleRows();
    verticalScrollBar()->setPageStep(rows);
    verticalScrollBar()->setRange(0, std::max(0, Count() - rows));
    const int width = viewport()->width();
    horizontalScrollBar()->setPageStep(width);
    horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
    horizontalScrollBar()->setRange(0, std::max(0, widest_ + 2 * TextMargin - width));
}

bool TListBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == verticalScrollBar() || watched == horizontalScrollBar()) {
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
    if (rangeStale_)
        UpdateScrollRange();
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int first = TopIndex() + std::max(0, area.top() / itemHeight_);
    const int last = std::min(Count() - 1, TopIndex() + area.bottom() / itemHeight_);
    const int left = TextMargin - horizontalScrollBar()->value();
    const QFontMetricsF metrics(font());
    const qreal lineHeight = metrics.ascent() + metrics.descent();
    for (int row = first; row <= last; ++row) {
        const QRect rect = ItemRect(row);
        const bool selected = row == itemIndex_;
        if (selected)
            painter.fillRect(rect, palette().color(QPalette::Highlight));
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        const bool cut = ItemBytes(row).size() > kLongestLaidOut;
        qreal x = left;
        QString cutText;
        QStaticText cutLaidOut;
        const QStaticText* laidOut = nullptr;
        if (cut) {
            // A line too long to lay out is drawn from the part of it within the box's width.
            Part part = VisiblePart(row, -left - kCutMargin, rect.width() - left + kCutMargin);
            x += part.x;
            cutText = std::move(part.text);
            if (!HasTabOrBreak(cutText)) {
                cutLaidOut = Prepared(cutText, font());
                laidOut = &cutLaidOut;
            }
        } else {
            laidOut = LaidOut(row);
        }
        if (laidOut && lineHeight <= itemHeight_) {
            painter.drawStaticText(QPointF(x, rect.top() + (itemHeight_ - lineHeight) / 2),
                                   *laidOut);
            continue;
        }
        QRectF text(rect);
        text.setLeft(x);
        text.setWidth(std::max(rect.width(), widest_ + TextMargin));
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         cut ? cutText : Item(row));
    }
    // The focus mark, also in an empty list so that the user sees where the keyboard is.
    const QRect focusRect = ItemRect(FocusRow());
    if (hasFocus() && area.intersects(focusRect)) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // Shown however the focus came, as a list box's always is.
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.rect = focusRect;
        focus.backgroundColor =
            palette().color(itemIndex_ >= 0 ? QPalette::Highlight : QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

const QStaticText* TListBox::LaidOut(int row) {
    auto found = laidOut_.constFind(row);
    if (found != laidOut_.constEnd())
        return &*found;
    const QString line = Item(row);
    if (HasTabOrBreak(line))
        return nullptr;
    // The rows shown are few; a list scrolled through lays out its rows anew.
    if (laidOut_.size() > 4 * VisibleRows() + 16)
        laidOut_.clear();
    return &*laidOut_.insert(row, Prepared(line, font()));
}

void TListBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void TListBox::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        laidOut_.clear();
        ResetWidths();
        UpdateScrollRange();
    }
}

void TListBox::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update(ItemRect(FocusRow()));
}

void TListBox::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update(ItemRect(FocusRow()));
}

void TListBox::keyPressEvent(QKeyEvent* event) {
    SyncScrollRange();
    if (event->matches(QKeySequence::Copy) ||
        (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ControlModifier)) {
        CopySelected();
        event->accept();
        return;
    }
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
    case Qt::Key_Left:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Right:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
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

void TListBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("Copy"), this, &TListBox::CopySelected);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(itemIndex_ >= 0);
    QAction* copyAll = menu.addAction(tr("Copy All Lines"), this, &TListBox::CopyAll);
    copyAll->setEnabled(Count() > 0);
    // From the keyboard's menu key, at the selected line rather than where the pointer is.
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? event->globalPos()
                          : viewport()->mapToGlobal(ItemRect(FocusRow()).bottomLeft());
    menu.exec(at);
    event->accept();
}
