// SPDX-License-Identifier: MIT
#pragma once
// The viewer's window: the definition lines of one theme at a time, filtered by kind and text,
// and the selected line's content beside them. A theme is opened on a thread of its own, so the
// window keeps drawing while a large one is read.

#include "FolderMarks.h"
#include "ThemeDocument.h"

#include <QMainWindow>

#include <memory>

class BackgroundJob;
class EntryView;
class QComboBox;
class QLabel;
class QLineEdit;
class QAbstractItemView;
class QItemSelection;
class QSplitter;
class QTabWidget;
class QTableView;
class ThemeModel;
class ThumbnailGrid;

class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ViewerWindow(QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // Opens `path` in this window, in place of the theme shown; emits ThemeOpened when done.
    // With `folder`, then compares the theme with it.
    void OpenTheme(const QString& path, const QString& folder = QString());
    // Marks on each row what changed in `folder` since the theme was compiled there, as
    // themetool verify finds it; emits ComparisonDone when done.
    void CompareWithFolder(const QString& folder);
    // The differences that lie on no row, one a line.
    QString ElsewhereText() const;
    // Why the last theme did not open, or why its rows cannot be read; empty when they can.
    QString ProblemText() const;

    ThemeModel* Model() const { return model_; }
    QTableView* Table() const { return table_; }
    // The Pictures tab: the packed pictures as thumbnails, selected as the lines are.
    ThemeModel* Pictures() const { return pictures_; }
    ThumbnailGrid* Grid() const { return grid_; }
    QTabWidget* Views() const { return views_; }
    EntryView* Entry() const { return entry_; }
    QComboBox* KindBox() const { return kinds_; }
    QLineEdit* FilterEdit() const { return filter_; }

    // The definition lines of the selected rows, one a line, as copied to the clipboard.
    QString SelectedLinesText() const;
    // The theme rows selected in the tab shown, in order.
    std::vector<qint64> SelectedThemeRows() const;

signals:
    void ThemeOpened(bool opened);
    void ComparisonDone(bool compared);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void ChooseTheme();
    void ChooseFolderToCompare();
    void Compared(const std::variant<FolderMarks, QString>& result);
    void Opened(const QString& path,
                const std::variant<std::shared_ptr<const ThemeDocument>, QString>& result);
    void ShowProblem(const QString& text);
    void ApplyFilter();
    void ShowSelected(const QAbstractItemView& view);
    // Selects in `to` the theme rows selected in `from`, and makes its current row the same.
    void Mirror(const QAbstractItemView& from, QAbstractItemView& to);
    void CopySelected();
    void ExtractSelected();
    void ExtractEverything();
    QString ChooseFolder(const QString& caption);
    void ShowCounts();

    ThemeModel* model_;
    QTableView* table_;
    ThemeModel* pictures_;
    ThumbnailGrid* grid_;
    QTabWidget* views_;
    EntryView* entry_;
    QComboBox* kinds_;
    QLineEdit* filter_;
    QLabel* problem_;
    QLabel* elsewhere_;
    QSplitter* splitter_;
    BackgroundJob* opening_;
    BackgroundJob* comparing_;
    bool mirroring_ = false;
};
