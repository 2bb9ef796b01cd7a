// SPDX-License-Identifier: MIT
#include "ViewerWindow.h"

#include "BackgroundJob.h"
#include "EntryView.h"
#include "FileError.h"
#include "ThemeModel.h"
#include "ThumbnailGrid.h"
#include "ViewerExtract.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char* kGeometryKey = "window/geometry";
constexpr const char* kSplitterKey = "window/splitter";
constexpr const char* kFolderKey = "files/lastFolder";

QString LastFolder() {
    return QSettings().value(QLatin1String(kFolderKey)).toString();
}

void RememberFolder(const QString& folder) {
    QSettings().setValue(QLatin1String(kFolderKey), folder);
}

// A line of plain text above the rows, hidden while it has nothing to say.
QLabel* NoteLabel(const QString& name) {
    auto* label = new QLabel;
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAccessibleName(name);
    label->hide();
    return label;
}

} // namespace

ViewerWindow::ViewerWindow(QWidget* parent)
    : QMainWindow(parent), opening_(new BackgroundJob(this)), comparing_(new BackgroundJob(this)) {
    setWindowTitle(tr("Theme Viewer"));
    setAcceptDrops(true);
    model_ = new ThemeModel(this);

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* filterRow = new QHBoxLayout;
    kinds_ = new QComboBox;
    kinds_->addItem(tr("All lines"), ThemeModel::kAllKinds);
    kinds_->addItem(tr("Packed"), ThemeModel::kPackedKinds);
    kinds_->addItem(tr("Loaded from disk at runtime"), ThemeModel::kRuntimeKind);
    kinds_->addItem(tr("Plain"), ThemeModel::kPlainKind);
    kinds_->addItem(tr("Packed pictures"), ThemeModel::kPictureKinds);
    kinds_->addItem(tr("Differing from the folder"), ThemeModel::kDifferingKinds);
    kinds_->setAccessibleName(tr("Show lines of kind"));
    filter_ = new QLineEdit;
    filter_->setPlaceholderText(tr("Filter lines (Ctrl+F)"));
    filter_->setClearButtonEnabled(true);
    filter_->setAccessibleName(tr("Filter lines by text"));
    filterRow->addWidget(kinds_);
    filterRow->addWidget(filter_, 1);
    problem_ = NoteLabel(tr("Problem"));
    elsewhere_ = NoteLabel(tr("Differences from the folder on no line"));

    table_ = new QTableView;
    table_->setModel(model_);
    table_->setAccessibleName(tr("Definition lines"));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->verticalHeader()->hide();
    // Fixed row heights: the view then never measures rows it does not show.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setSectionResizeMode(ThemeModel::kTextColumn, QHeaderView::Stretch);
    const int digit = table_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    table_->setColumnWidth(ThemeModel::kLineColumn, digit * 9);
    int kindWidth = 0;
    for (LineKind kind :
         {LineKind::Plain, LineKind::Packed, LineKind::LoadedAtRuntime, LineKind::PackedOnly})
        kindWidth = std::max(kindWidth, table_->fontMetrics().horizontalAdvance(KindText(kind)));
    table_->setColumnWidth(ThemeModel::kKindColumn, kindWidth + digit * 2);
    table_->setColumnWidth(ThemeModel::kSizeColumn, digit * 12);
    table_->setColumnWidth(ThemeModel::kFolderColumn, digit * 14);
    table_->setColumnHidden(ThemeModel::kFolderColumn, true);

    pictures_ = new ThemeModel(this);
    grid_ = new ThumbnailGrid;
    grid_->SetPictures(pictures_);
    views_ = new QTabWidget;
    views_->addTab(table_, tr("&Lines"));
    views_->addTab(grid_, tr("P&ictures"));
    views_->setDocumentMode(true);

    leftLayout->addLayout(filterRow);
    leftLayout->addWidget(problem_);
    leftLayout->addWidget(elsewhere_);
    leftLayout->addWidget(views_, 1);

    entry_ = new EntryView;
    splitter_ = new QSplitter;
    splitter_->addWidget(left);
    splitter_->addWidget(entry_);
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);
    setCentralWidget(splitter_);

    BuildMenus();

    connect(kinds_, &QComboBox::currentIndexChanged, this, &ViewerWindow::ApplyFilter);
    // A filter over millions of lines is worked out once typing pauses.
    auto* typing = new QTimer(this);
    typing->setSingleShot(true);
    typing->setInterval(250);
    connect(filter_, &QLineEdit::textChanged, typing, qOverload<>(&QTimer::start));
    connect(typing, &QTimer::timeout, this, &ViewerWindow::ApplyFilter);
    connect(filter_, &QLineEdit::returnPressed, this, [this, typing] {
        typing->stop();
        ApplyFilter();
    });
    for (auto [from, to] :
         {std::pair<QAbstractItemView*, QAbstractItemView*>{table_, grid_}, {grid_, table_}}) {
        connect(from->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, from, to] {
                    if (mirroring_)
                        return;
                    ShowSelected(*from);
                    Mirror(*from, *to);
                });
        connect(from->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this, from, to] {
                    if (!mirroring_)
                        Mirror(*from, *to);
                });
    }
    connect(model_, &ThemeModel::FilterDone, this, &ViewerWindow::ShowCounts);
    connect(model_, &ThemeModel::modelReset, this, [this] { entry_->Clear(); });
    connect(model_, &ThemeModel::ReadFailed, this, &ViewerWindow::ShowProblem);
    connect(pictures_, &ThemeModel::ReadFailed, this, &ViewerWindow::ShowProblem);

    QSettings settings;
    if (!restoreGeometry(settings.value(QLatin1String(kGeometryKey)).toByteArray()))
        resize(1000, 640);
    splitter_->restoreState(settings.value(QLatin1String(kSplitterKey)).toByteArray());
    statusBar()->showMessage(tr("Open a theme file: File > Open, or drop one here."));
}

ViewerWindow::~ViewerWindow() {
    // Before the models go: no work is left reading the theme or reporting to them.
    opening_->Stop();
    comparing_->Stop();
}

void ViewerWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = file->addAction(tr("&Open..."), this, &ViewerWindow::ChooseTheme);
    open->setShortcut(QKeySequence::Open);
    file->addAction(tr("&Compare with Folder..."), this, &ViewerWindow::ChooseFolderToCompare)
        ->setShortcut(QKeySequence(tr("Ctrl+K")));
    file->addSeparator();
    file->addAction(tr("Extract &Selected..."), this, &ViewerWindow::ExtractSelected)
        ->setShortcut(QKeySequence(tr("Ctrl+E")));
    file->addAction(tr("Extract &All..."), this, &ViewerWindow::ExtractEverything)
        ->setShortcut(QKeySequence(tr("Ctrl+Shift+E")));
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    QAction* copy = edit->addAction(tr("&Copy Lines"), this, &ViewerWindow::CopySelected);
    copy->setShortcut(QKeySequence::Copy);
    QAction* selectAll = edit->addAction(tr("Select &All"), table_, &QTableView::selectAll);
    selectAll->setShortcut(QKeySequence::SelectAll);
    QAction* find = edit->addAction(tr("&Filter..."), this, [this] {
        filter_->setFocus(Qt::ShortcutFocusReason);
        filter_->selectAll();
    });
    find->setShortcut(QKeySequence::Find);
}

void ViewerWindow::ChooseTheme() {
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open Theme File"), LastFolder(),
                                     tr("Theme files (*.thm *.THM *.Thm);;All files (*)"));
    if (path.isEmpty())
        return;
    RememberFolder(QFileInfo(path).absolutePath());
    OpenTheme(path);
}

void ViewerWindow::OpenTheme(const QString& path, const QString& folder) {
    comparing_->Stop();
    statusBar()->showMessage(tr("Opening %1...").arg(path));
    opening_->Start([this, path, folder](const std::atomic<bool>& cancel) -> std::function<void()> {
        auto result = ThemeDocument::Open(path, &cancel);
        return [this, path, folder, result] {
            Opened(path, result);
            if (!folder.isEmpty() && model_->Document())
                CompareWithFolder(folder);
        };
    });
}

void ViewerWindow::ChooseFolderToCompare() {
    if (!model_->Document())
        return;
    const QString folder = ChooseFolder(tr("Compare with Theme Folder"));
    if (!folder.isEmpty())
        CompareWithFolder(folder);
}

void ViewerWindow::CompareWithFolder(const QString& folder) {
    const auto document = model_->Document();
    if (!document)
        return;
    statusBar()->showMessage(tr("Comparing with %1...").arg(folder));
    comparing_->Start([this, document, folder](const std::atomic<bool>& cancel) {
        auto result = ::CompareWithFolder(*document, folder, cancel);
        return result ? std::function<void()>(
                            [this, result = std::move(*result)] { Compared(result); })
                      : std::function<void()>();
    });
}

void ViewerWindow::Compared(const std::variant<FolderMarks, QString>& result) {
    if (const QString* problem = std::get_if<QString>(&result)) {
        ShowProblem(tr("Cannot compare with the folder: %1").arg(*problem));
        emit ComparisonDone(false);
        return;
    }
    auto marks = std::make_shared<const FolderMarks>(std::get<FolderMarks>(result));
    model_->SetMarks(marks);
    pictures_->SetMarks(marks);
    table_->setColumnHidden(ThemeModel::kFolderColumn, false);
    elsewhere_->setText(marks->elsewhere.join(QLatin1Char('\n')));
    elsewhere_->setVisible(!marks->elsewhere.isEmpty());
    if (static_cast<ThemeModel::KindFilter>(kinds_->currentData().toInt()) ==
        ThemeModel::kDifferingKinds)
        ApplyFilter();
    statusBar()->showMessage(
        marks->differences == 0
            ? tr("Matches %1").arg(marks->folder)
            : tr("%n differences from %1", nullptr, marks->differences).arg(marks->folder));
    emit ComparisonDone(true);
}

QString ViewerWindow::ElsewhereText() const {
    return elsewhere_->text();
}

void ViewerWindow::Opened(
    const QString& path,
    const std::variant<std::shared_ptr<const ThemeDocument>, QString>& result) {
    table_->setColumnHidden(ThemeModel::kFolderColumn, true);
    elsewhere_->hide();
    elsewhere_->clear();
    if (const QString* problem = std::get_if<QString>(&result)) {
        model_->SetDocument(nullptr);
        pictures_->SetDocument(nullptr);
        setWindowTitle(tr("Theme Viewer"));
        ShowProblem(tr("%1 cannot be shown: %2").arg(path, *problem));
        emit ThemeOpened(false);
        return;
    }
    problem_->hide();
    problem_->clear();
    const auto& document = std::get<std::shared_ptr<const ThemeDocument>>(result);
    model_->SetDocument(document,
                        static_cast<ThemeModel::KindFilter>(kinds_->currentData().toInt()),
                        filter_->text());
    pictures_->SetDocument(document, ThemeModel::kPictureKinds, filter_->text());
    setWindowTitle(tr("%1 - Theme Viewer").arg(QFileInfo(path).fileName()));
    ShowCounts();
    // Nothing is selected, so that a large first entry is not read before the rows are drawn.
    table_->setFocus(Qt::OtherFocusReason);
    emit ThemeOpened(true);
}

QString ViewerWindow::ProblemText() const {
    return problem_->text();
}

void ViewerWindow::ShowProblem(const QString& text) {
    problem_->setText(text);
    problem_->show();
    statusBar()->showMessage(text);
}

void ViewerWindow::ShowCounts() {
    const auto& document = model_->Document();
    if (!document)
        return;
    const ThemeIndex& index = document->Index();
    QString text =
        tr("%1 definition lines, %2 packed files").arg(index.Lines()).arg(index.PackedFiles());
    if (model_->rowCount() != index.Rows())
        text += tr("; %1 shown").arg(model_->rowCount());
    statusBar()->showMessage(text);
}

void ViewerWindow::ApplyFilter() {
    if (!model_->Document())
        return;
    statusBar()->showMessage(tr("Filtering..."));
    model_->SetFilter(static_cast<ThemeModel::KindFilter>(kinds_->currentData().toInt()),
                      filter_->text());
    pictures_->SetFilter(ThemeModel::kPictureKinds, filter_->text());
}

void ViewerWindow::Mirror(const QAbstractItemView& from, QAbstractItemView& to) {
    const auto& source = static_cast<const ThemeModel&>(*from.model());
    const auto& target = static_cast<const ThemeModel&>(*to.model());
    if (!source.Document() || source.Document() != target.Document())
        return;
    QItemSelection selection;
    auto add = [&](int first, int last) {
        selection.select(target.index(first, 0), target.index(last, target.columnCount() - 1));
    };
    int first = -1, last = -1;
    for (const QItemSelectionRange& range : from.selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const int shown = target.ShownRowOf(source.ThemeRowAt(row));
            if (shown < 0)
                continue;
            if (shown != last + 1 || first < 0) {
                if (first >= 0)
                    add(first, last);
                first = shown;
            }
            last = shown;
        }
    }
    if (first >= 0)
        add(first, last);
    const QModelIndex current = from.currentIndex();
    const int currentRow =
        current.isValid() ? target.ShownRowOf(source.ThemeRowAt(current.row())) : -1;
    mirroring_ = true;
    QItemSelectionModel& selected = *to.selectionModel();
    if (currentRow >= 0) {
        // A list shows one column of the model; its current index must be in that one.
        const auto* list = qobject_cast<const QListView*>(&to);
        selected.setCurrentIndex(target.index(currentRow, list ? list->modelColumn() : 0),
                                 QItemSelectionModel::NoUpdate);
        to.scrollTo(to.currentIndex());
    }
    selected.select(selection, QItemSelectionModel::ClearAndSelect);
    mirroring_ = false;
}

void ViewerWindow::ShowSelected(const QAbstractItemView& view) {
    const auto& model = static_cast<const ThemeModel&>(*view.model());
    const QModelIndex current = view.currentIndex();
    if (!current.isValid() || !model.Document()) {
        entry_->Clear();
        return;
    }
    try {
        const ThemeRow row = model.RowAt(current.row());
        const QString line = model.TextOf(row);
        if (!row.packed) {
            entry_->ShowText(line, row.kind == LineKind::LoadedAtRuntime
                                       ? tr("Not packed: its file was missing when the theme was "
                                            "compiled, so it is loaded from disk at runtime.")
                                       : tr("A plain line: it names no image or sound file."));
            return;
        }
        const qint64 limit =
            row.packed->size <= EntryView::kShownLimit ? row.packed->size : EntryView::kHexLimit;
        entry_->ShowEntry(line, ReadPacked(model.Reader(), *row.packed, limit), row.packed->size);
    } catch (const FileError& error) {
        ShowProblem(
            tr("The theme file cannot be read: %1").arg(QString::fromStdString(error.Text())));
    }
}

std::vector<qint64> ViewerWindow::SelectedThemeRows() const {
    const bool pictures = views_->currentWidget() == grid_;
    const QAbstractItemView& view = pictures ? static_cast<QAbstractItemView&>(*grid_) : *table_;
    const ThemeModel& model = pictures ? *pictures_ : *model_;
    std::vector<qint64> rows;
    for (const QItemSelectionRange& range : view.selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(model.ThemeRowAt(row));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QString ViewerWindow::SelectedLinesText() const {
    QStringList lines;
    QModelIndexList selected = table_->selectionModel()->selectedRows(ThemeModel::kTextColumn);
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : selected)
        lines << index.data().toString();
    return lines.join(QLatin1Char('\n'));
}

void ViewerWindow::CopySelected() {
    const QString text = SelectedLinesText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

QString ViewerWindow::ChooseFolder(const QString& caption) {
    const QString folder = QFileDialog::getExistingDirectory(this, caption, LastFolder());
    if (!folder.isEmpty())
        RememberFolder(folder);
    return folder;
}

void ViewerWindow::ExtractSelected() {
    const auto document = model_->Document();
    const std::vector<qint64> rows = SelectedThemeRows();
    if (!document || rows.empty())
        return;
    const QString folder = ChooseFolder(tr("Extract Selected Into"));
    if (folder.isEmpty())
        return;
    new ExtractJob(this, folder, static_cast<qint64>(rows.size()),
                   [document, rows, folder](const ExtractOptions& options) {
                       return ExtractRows(*document, rows, folder, options);
                   });
}

void ViewerWindow::ExtractEverything() {
    const auto document = model_->Document();
    if (!document)
        return;
    const QString folder = ChooseFolder(tr("Extract All Into"));
    if (folder.isEmpty())
        return;
    new ExtractJob(this, folder, document->Index().PackedFiles(),
                   [document, folder](const ExtractOptions& options) {
                       return ExtractAll(*document, folder, options);
                   });
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.front().isLocalFile())
        event->acceptProposedAction();
}

void ViewerWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return;
    event->acceptProposedAction();
    OpenTheme(urls.front().toLocalFile());
}

void ViewerWindow::closeEvent(QCloseEvent* event) {
    QSettings settings;
    settings.setValue(QLatin1String(kGeometryKey), saveGeometry());
    settings.setValue(QLatin1String(kSplitterKey), splitter_->saveState());
    QMainWindow::closeEvent(event);
}
