#pragma once
// A plain list box of text lines: appends cost the same however many lines it holds.

#include <QAbstractScrollArea>
#include <QList>
#include <QString>

class TListBox : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TListBox(QWidget* parent = nullptr);

    // Appends `line` as the new last item; false when the list box cannot take another.
    bool AddItem(const QString& line);
    int Count() const { return static_cast<int>(items_.size()); }
    const QString& Item(int row) const { return items_.at(row); }

    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);

    // The selected row, -1 for none.
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int row);
    // The row shown at the top.
    int TopIndex() const;
    // Where `row` is drawn in the viewport, wherever it is scrolled to.
    QRect ItemRect(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int VisibleRows() const;
    void UpdateScrollRange();

    QList<QString> items_;
    int itemHeight_ = 13;
    int itemIndex_ = -1;
};
