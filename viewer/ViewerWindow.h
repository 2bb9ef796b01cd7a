// SPDX-License-Identifier: MIT
#pragma once
// The viewer's window: the definition lines of one theme at a time, filtered by kind and text and
// sorted by a column, its packed pictures as thumbnails, and the chosen line's content beside
// them. Both views show one model of the theme's rows, each through a proxy of its own, with one
// selection. Opening a theme, filtering, comparing and reading an entry run off the window's
// thread; one that takes longer than a moment shows its progress and can be cancelled.

#include "FolderMarks.h"
#include "ThemeDocument.h"

#include <QMainWindow>

#include <memory>

class BackgroundJob;
class EntryView;
class LinkedSelection;
class QAbstractItemView;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QTimer;
class ThemeFilterModel;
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
    // Marks on each row how the theme differs from the theme file `other`, as themetool diff
    // OTHER THEME finds it; emits ComparisonDone when done.
    void CompareWithTheme(const QString& other);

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
    void BuildStatus();
    void ChooseTheme();
    void ChooseFolderToCompare();
    void ChooseThemeToCompare();
    void Compared(const std::variant<FolderMarks, QString>& result);
    void Opened(const QString& path,
                const std::variant<std::shared_ptr<const ThemeDocument>, QString>& result);
    void ShowProblem(const QString& text);
    void ApplyFilter();
    void ShowEntryOf(const QModelIndex& current);
    void CopySelected();
    void ExtractSelected();
    void ExtractEverything();
    void SavePicture();
    void Saved(const QString& path, const QString& problem);
    void ShowContextMenu(QAbstractItemView& view, const QPoint& at);
    QString ChooseFolder(const QString& caption);
    void ShowCounts();
    // Shows `job`'s progress and Cancel once it has run for a moment.
    void Watch(BackgroundJob* job);
    void ShowProgress();
    void RememberRecent(const QString& path);
    void FillRecent();

    ThemeModel* model_;
    ThemeFilterModel* lines_;
    ThemeFilterModel* pictures_;
    LinkedSelection* selection_;
    QTableView* table_;
    ThumbnailGrid* grid_;
    QTabWidget* views_;
    EntryView* entry_;
    QComboBox* kinds_;
    QLineEdit* filter_;
    QLabel* problem_;
    QLabel* elsewhere_;
    QSplitter* splitter_;
    QMenu* recent_;
    QAction* extract_;
    QAction* copy_;
    QAction* savePicture_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QTimer* moment_;
    QTimer* progressClock_;
    BackgroundJob* opening_;
    BackgroundJob* comparing_;
    BackgroundJob* showing_;
    BackgroundJob* saving_;
    BackgroundJob* watched_ = nullptr;
};
