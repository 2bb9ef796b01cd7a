// SPDX-License-Identifier: MIT
#pragma once
// The selection of several views of one source model, each through a proxy of its own, kept as
// one selection of the source's rows: what is chosen in one view is chosen in the source, and so
// in every other view that shows those rows; their current rows follow the same way.

#include <QItemSelectionModel>
#include <QObject>

#include <vector>

class QAbstractItemView;
class QAbstractProxyModel;

class LinkedSelection : public QObject {
    Q_OBJECT
public:
    explicit LinkedSelection(QAbstractItemModel& source, QObject* parent = nullptr);

    // Links `view`, whose model is `proxy` over the source.
    void Link(QAbstractItemView& view, QAbstractProxyModel& proxy);
    // The rows chosen, in the source.
    const QItemSelectionModel& Source() const { return *source_; }
    // The rows of the source chosen in `view`, in order.
    std::vector<int> RowsChosenIn(const QAbstractItemView& view) const;

signals:
    // The current row changed, in any view: `current` is in the source, invalid for none.
    void CurrentChanged(const QModelIndex& current);

private:
    struct Linked {
        QAbstractItemView* view;
        QAbstractProxyModel* proxy;
    };
    void Chosen(const Linked& from);
    void Moved(const Linked& from);
    // Shows the source's selection and current row in `to`.
    void Show(const Linked& to);

    QItemSelectionModel* source_;
    std::vector<Linked> linked_;
    bool showing_ = false;
};
