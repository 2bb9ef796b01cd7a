// SPDX-License-Identifier: MIT
#pragma once
// A plain list box of text lines: appends cost the same however many lines it holds. A line is
// selected by mouse or keyboard and copied with Ctrl+C, Ctrl+Insert or the context menu; lines
// wider than the box scroll sideways; assistive technology reads it as a list of its lines.

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QStaticText>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <utility>

class TListBox : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TListBox(QWidget* parent = nullptr);
    ~TListBox() override;

    // Appends `line` as the new last item; false when the list box cannot take another.
    bool AddItem(QStringView line);
    bool AddItem(QLatin1StringView line);
    int Count() const { return static_cast<int>(starts_.size()); }
    QString Item(int row) const;
    // Row `row` as the list holds it, in UTF-8, until the list changes: no copy of a long line.
    QByteArrayView ItemBytes(int row) const;

    // Where the rows' tooltips come from: asked for a row only when its tooltip is wanted (the
    // pointer rests on it, assistive technology reads it), so appends cost nothing for them. An
    // empty text is no tooltip.
    using ToolTipSource = std::function<QString(int row)>;
    void SetToolTipSource(ToolTipSource source) { toolTipSource_ = std::move(source); }
    QString ItemToolTip(int row) const;
    // The row drawn at viewport position `y`, -1 where there is none.
    int RowAt(int y) const;

    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);

    // The selected row, -1 for none.
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int row);
    // The row shown at the top.
    int TopIndex() const;
    // Brings the scroll bars' ranges up to the lines held. Appends while the list's paints are held
    // (its updates are off) leave them behind, since each range change makes the scroll area queue
    // a relayout; whoever holds the paints calls this before painting the list.
    void SyncScrollRange();
    // Where `row` is drawn in the viewport, wherever it is scrolled to.
    QRect ItemRect(int row) const;

    // The selected line to the clipboard (nothing when none is selected); every line, one per
    // line.
    void CopySelected() const;
    void CopyAll() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int VisibleRows() const;
    void UpdateScrollRange();
    // The row that carries the focus mark: the selection, else the first row.
    int FocusRow() const { return itemIndex_ >= 0 ? itemIndex_ : 0; }
    template <typename Line> bool Append(Line line);
    // Row `row` laid out once for drawing; none for a line with a tab or a line break inside.
    const QStaticText* LaidOut(int row);
    // Calls `visit` with each character of row `row` in turn, until it returns false.
    template <typename Visit> void ForEachCharacter(int row, Visit visit) const;
    // The characters of row `row` that reach between `from` and `to` pixels from its start, by
    // their advances, and where the first of them begins.
    struct Part {
        QString text;
        qreal x = 0;
    };
    Part VisiblePart(int row, qreal from, qreal to);
    // The advance of the character `code` in the list's font.
    qreal Advance(char16_t code);
    // About as wide as `line` (or row `row`) is drawn: the sum of its characters' advances, from
    // a table; never more than the widest a line counts as.
    template <typename Line> int EstimatedWidth(Line line);
    int EstimatedWidth(int row);
    // How wide row `row`, estimated at `estimate`, is drawn, up to the widest a line counts as.
    int MeasuredWidth(int estimate, int row) const;
    void ResetWidths();
    void NotifyAccessibility(int row) const;

    // Every line one after another in UTF-8, and where each begins: one allocation a line would
    // cost more than the rest of appending it, and each new page of memory a run fills costs
    // about as much as appending a hundred lines, so a mostly ASCII line takes a byte a
    // character rather than two.
    QByteArray text_;
    QList<qsizetype> starts_;
    // The rows drawn lately, laid out: during a run the same rows are drawn at every frame, and
    // laying a line out costs most of drawing it.
    QHash<int, QStaticText> laidOut_;
    ToolTipSource toolTipSource_;
    int itemHeight_ = 13;
    int itemIndex_ = -1;
    // Lines appended since the ranges were last brought up to date.
    bool rangeStale_ = false;
    // Advances of the font's first 256 characters (-1: not yet asked), and the widest line so far.
    std::array<qreal, 256> advances_;
    int widestEstimate_ = 0;
    int widest_ = 0;
};
