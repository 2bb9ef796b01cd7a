// SPDX-License-Identifier: MIT
#pragma once
// A plain list box of text lines: appends cost the same however many lines it holds.

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>

class TListBox : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TListBox(QWidget* parent = nullptr);

    // Appends `line` as the new last item; false when the list box cannot take another.
    bool AddItem(const QString& line);
    int Count() const { return static_cast<int>(items_.size()); }
    const QString& Item(int row) const { return items_.at(row); }

    // A tooltip for one row, shown when the pointer rests on it; few rows have one.
    void SetItemToolTip(int row, const QString& tip);
    QString ItemToolTip(int row) const { return toolTips_.value(row); }
    // The row drawn at viewport position `y`, -1 where there is none.
    int RowAt(int y) const;

    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);

    // The selected row, -1 for none.
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int row);
    // The row shown at the top.
    int TopIndex() const;
    // Brings the scroll bar's range up to the lines held; appends leave it for the next frame.
    void SyncScrollRange();
    // Where `row` is drawn in the viewport, wherever it is scrolled to.
    QRect ItemRect(int row) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int VisibleRows() const;
    void UpdateScrollRange();

    QList<QString> items_;
    QHash<int, QString> toolTips_;
    int itemHeight_ = 13;
    int itemIndex_ = -1;
    // Each range change makes the scroll area queue a relayout, so appends set it once a frame.
    bool rangeStale_ = false;
    QTimer rangeTimer_;
};
