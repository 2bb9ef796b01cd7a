// SPDX-License-Identifier: MIT
#include "LinkedSelection.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QListView>

#include <algorithm>

// The source selection model is parented to this object and holds the one selection every linked
// view mirrors.
LinkedSelection::LinkedSelection(QAbstractItemModel& source, QObject* parent)
    : QObject(parent), source_(new QItemSelectionModel(&source, this)) {}

void LinkedSelection::Link(QAbstractItemView& view, QAbstractProxyModel& proxy) {
    // A copy is captured by value because `linked_` may reallocate as more views are linked.
    linked_.push_back({&view, &proxy});
    const Linked linked = linked_.back();
    connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, linked] {
        // `showing_` keeps Show's own changes to a view from feeding back as a new choice.
        if (!showing_)
            Chosen(linked);
    });
    connect(view.selectionModel(), &QItemSelectionModel::currentChanged, this, [this, linked] {
        if (!showing_)
            Moved(linked);
    });
    // A proxy that worked its rows out again shows what the source has chosen among them.
    connect(&proxy, &QAbstractItemModel::modelReset, this, [this, linked] { Show(linked); });
}

void LinkedSelection::Chosen(const Linked& from) {
    // Replaces the source's selection with the view's, mapped through its proxy, then redraws
    // every other view from the source.
    source_->select(from.proxy->mapSelectionToSource(from.view->selectionModel()->selection()),
                    QItemSelectionModel::ClearAndSelect);
    for (const Linked& to : linked_)
        if (to.view != from.view)
            Show(to);
}

void LinkedSelection::Moved(const Linked& from) {
    const QModelIndex current = from.proxy->mapToSource(from.view->currentIndex());
    // NoUpdate moves the current index without changing the selection.
    source_->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    for (const Linked& to : linked_)
        if (to.view != from.view)
            Show(to);
    // Emitted only after the other views have followed, with the index in the source.
    emit CurrentChanged(current);
}

void LinkedSelection::Show(const Linked& to) {
    showing_ = true;
    QItemSelectionModel& selection = *to.view->selectionModel();
    // A row the proxy does not show maps to an invalid index; the view's current row then stays,
    // though its selection is still replaced.
    const QModelIndex current = to.proxy->mapFromSource(source_->currentIndex());
    if (current.isValid()) {
        // A list shows one column of the model; its current index must be in that one.
        const auto* list = qobject_cast<const QListView*>(to.view);
        selection.setCurrentIndex(current.siblingAtColumn(list ? list->modelColumn() : 0),
                                  QItemSelectionModel::NoUpdate);
        to.view->scrollTo(to.view->currentIndex());
    }
    selection.select(to.proxy->mapSelectionFromSource(source_->selection()),
                     QItemSelectionModel::ClearAndSelect);
    showing_ = false;
}

// A view linked twice contributes from each link. Sorting and removing duplicates merge
// overlapping ranges, so rows 2–4 and 3–5 give 2, 3, 4, 5. A view never linked gives an empty
// list.
std::vector<int> LinkedSelection::RowsChosenIn(const QAbstractItemView& view) const {
    std::vector<int> rows;
    for (const Linked& linked : linked_) {
        if (linked.view != &view)
            continue;
        for (const QItemSelectionRange& range :
             linked.proxy->mapSelectionToSource(view.selectionModel()->selection()))
            for (int row = range.top(); row <= range.bottom(); ++row)
                rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}
