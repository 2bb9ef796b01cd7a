// SPDX-License-Identifier: MIT
#pragma once
// One view's rows of a ThemeModel: those of some kinds holding some text, in the order of a
// column. Which rows and in what order is worked out on a thread over a reader of its own, as a
// filter or sort of millions of rows would hold the window; until it is done, the rows shown stay
// as they were. In the theme's order with no filter, it maps each row to itself and keeps nothing.

#include <QAbstractProxyModel>
#include <QString>

#include <optional>
#include <vector>

class BackgroundJob;
class ThemeModel;

class ThemeFilterModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    // Which kinds a filter lets through.
    enum KindFilter {
        kAllKinds,
        kPackedKinds,
        kRuntimeKind,
        kPlainKind,
        kPictureKinds,
        kDifferingKinds, // rows the folder compared with marks
    };

    ThemeFilterModel(ThemeModel& rows, KindFilter kinds, QObject* parent = nullptr);
    ~ThemeFilterModel() override;

    // Shows only the rows of `kinds` whose text holds `text` (any letter case); emits FilterDone
    // once the rows shown are those.
    void SetFilter(KindFilter kinds, const QString& text);
    KindFilter Kinds() const { return kinds_; }
    // Works the rows out again, after the folder's marks they depend on changed.
    void Refresh();
    // By line (the theme's order), kind, bytes, folder state or text; emits FilterDone too.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QItemSelection mapSelectionToSource(const QItemSelection& selection) const override;
    QItemSelection mapSelectionFromSource(const QItemSelection& selection) const override;
    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

signals:
    void FilterDone();

private:
    bool InTheThemesOrder() const;
    void Start();
    int SourceRow(int row) const;
    int ShownRow(int sourceRow) const;

    ThemeModel& rows_;
    KindFilter kinds_;
    QString text_;
    int column_;
    Qt::SortOrder order_ = Qt::AscendingOrder;
    // The source rows shown, in order; none when every row is, in the theme's order.
    std::optional<std::vector<int>> shown_;
    // Where each source row is shown, -1 when it is not; kept only when sorted.
    std::vector<int> at_;
    BackgroundJob* job_;
};
