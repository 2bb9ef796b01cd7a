// SPDX-License-Identifier: MIT
#include "ViewerWindow.h"

#include "BackgroundJob.h"
#include "EntryView.h"
#include "FileError.h"
#include "LinkedSelection.h"
#include "ThemeCompare.h"
#include "ThemeFilterModel.h"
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
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// QSettings keys for window state and for the folder and file lists remembered between runs.
constexpr const char* kGeometryKey = "window/geometry";
constexpr const char* kSplitterKey = "window/splitter";
constexpr const char* kFolderKey = "files/lastFolder";
constexpr const char* kRecentKey = "files/recent";
// The most paths the Open Recent menu keeps.
constexpr int kRecentFiles = 10;
// Work that ends sooner shows no progress: it would only flicker.
constexpr int kMomentMs = 100;

QString LastFolder() {
    // An empty QString when nothing has been stored, and the file dialogs then start at their own
    // default place.
    return QSettings().value(QLatin1String(kFolderKey)).toString();
}

void RememberFolder(const QString& folder) {
    QSettings().setValue(QLatin1String(kFolderKey), folder);
}

// A line of plain text above the rows, hidden while it has nothing to say.
QLabel* NoteLabel(const QString& objectName, const QString& name) {
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // Plain text format: problem text containing file names is never read as rich text; the text
    // stays selectable so it can be copied.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAccessibleName(name);
    label->hide();
    return label;
}

// Writes the packed bytes of `file` as they are, the picture in its own format, at `path`, which
// they replace only once all are written: a failed or cancelled save leaves what was there. Reads
// in pieces, counted in `progress`. The reason it could not be written, or an empty text. Throws
// FileError, or ReadCancelled.
QString SavePacked(const ThemeDocument& document, const PackedFile& file, const QString& path,
                   BackgroundJob::Progress& progress) {
    // Thrown from inside ReadContent's callback to stop reading at the first short write.
    struct WriteFailed {};
    // QSaveFile writes to a separate file and replaces `path` only on commit, which gives the
    // all-or-nothing save.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    // The reader counts into progress.done and watches progress.cancel, which is how the status
    // bar follows the save and Cancel stops it.
    ThemeReader reader = document.NewReader(&progress.done, &progress.cancel);
    try {
        reader.ReadContent(file, [&](std::string_view piece) {
            const auto size = static_cast<qint64>(piece.size());
            if (out.write(piece.data(), size) != size)
                throw WriteFailed{};
        });
    } catch (const WriteFailed&) {
        // Leaving without commit discards what was written, and `path` is left as it was.
        return out.errorString();
    }
    if (!out.commit())
        return out.errorString();
    // An empty text means saved; Saved tells the two cases apart by it.
    return {};
}

} // namespace

// Four separate jobs, so opening, comparing, showing an entry and saving can each be stopped
// without touching the others.
ViewerWindow::ViewerWindow(QWidget* parent)
    : QMainWindow(parent), opening_(new BackgroundJob(this)), comparing_(new BackgroundJob(this)),
      showing_(new BackgroundJob(this)), saving_(new BackgroundJob(this)) {
    setWindowTitle(tr("Theme Viewer"));
    setAcceptDrops(true);
    opening_->setObjectName(QStringLiteral("opening"));
    comparing_->setObjectName(QStringLiteral("comparing"));
    showing_->setObjectName(QStringLiteral("showing"));
    saving_->setObjectName(QStringLiteral("saving"));
    model_ = new ThemeModel(this);
    // Two filter models over the one ThemeModel: the table's starts with all kinds, the grid's
    // always keeps picture kinds.
    lines_ = new ThemeFilterModel(*model_, ThemeFilterModel::kAllKinds, this);
    lines_->setObjectName(QStringLiteral("lines"));
    pictures_ = new ThemeFilterModel(*model_, ThemeFilterModel::kPictureKinds, this);
    pictures_->setObjectName(QStringLiteral("pictures"));

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* filterRow = new QHBoxLayout;
    kinds_ = new QComboBox;
    kinds_->setObjectName(QStringLiteral("kinds"));
    // Each item carries its KindFilter value as data; ApplyFilter reads it back with
    // currentData().toInt().
    kinds_->addItem(tr("All lines"), ThemeFilterModel::kAllKinds);
    kinds_->addItem(tr("Packed"), ThemeFilterModel::kPackedKinds);
    kinds_->addItem(tr("Loaded from disk at runtime"), ThemeFilterModel::kRuntimeKind);
    kinds_->addItem(tr("Plain"), ThemeFilterModel::kPlainKind);
    kinds_->addItem(tr("Packed pictures"), ThemeFilterModel::kPictureKinds);
    kinds_->addItem(tr("Differing from the folder"), ThemeFilterModel::kDifferingKinds);
    kinds_->setAccessibleName(tr("Show lines of kind"));
    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("filter"));
    filter_->setPlaceholderText(tr("Filter lines (Ctrl+F)"));
    filter_->setClearButtonEnabled(true);
    filter_->setAccessibleName(tr("Filter lines by text"));
    filterRow->addWidget(kinds_);
    filterRow->addWidget(filter_, 1);
    problem_ = NoteLabel(QStringLiteral("problem"), tr("Problem"));
    elsewhere_ =
        NoteLabel(QStringLiteral("elsewhere"), tr("Differences from the folder on no line"));

    table_ = new QTableView;
    table_->setObjectName(QStringLiteral("lines"));
    table_->setModel(lines_);
    table_->setAccessibleName(tr("Definition lines"));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setDragEnabled(true);
    table_->setDragDropMode(QAbstractItemView::DragOnly);
    table_->verticalHeader()->hide();
    // Fixed row heights: the view then never measures rows it does not show.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One text line plus 6 pixels of room.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    QHeaderView& header = *table_->horizontalHeader();
    header.setSectionResizeMode(QHeaderView::Interactive);
    header.setStretchLastSection(false);
    header.setSectionResizeMode(ThemeModel::kTextColumn, QHeaderView::Stretch);
    // The width of one digit is the unit for column widths; the line column fits 9 digits.
    const int digit = table_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    table_->setColumnWidth(ThemeModel::kLineColumn, digit * 9);
    int kindWidth = 0;
    // The kind column fits the widest of the four kind names, plus two digits of margin.
    for (LineKind kind :
         {LineKind::Plain, LineKind::Packed, LineKind::LoadedAtRuntime, LineKind::PackedOnly})
        kindWidth = std::max(kindWidth, table_->fontMetrics().horizontalAdvance(KindText(kind)));
    table_->setColumnWidth(ThemeModel::kKindColumn, kindWidth + digit * 2);
    table_->setColumnWidth(ThemeModel::kSizeColumn, digit * 12);
    table_->setColumnWidth(ThemeModel::kFolderColumn, digit * 14);
    // The folder column stays hidden until a comparison; the picture column is only for the grid.
    table_->setColumnHidden(ThemeModel::kFolderColumn, true);
    table_->setColumnHidden(ThemeModel::kPictureColumn, true);
    // The theme's own order first; a click on a column's header sorts by it.
    header.setSortIndicator(ThemeModel::kLineColumn, Qt::AscendingOrder);
    table_->setSortingEnabled(true);

    grid_ = new ThumbnailGrid;
    grid_->setModel(pictures_);
    // The grid reads the picture column that the table hides.
    grid_->setModelColumn(ThemeModel::kPictureColumn);
    views_ = new QTabWidget;
    views_->setObjectName(QStringLiteral("views"));
    views_->addTab(table_, tr("&Lines"));
    views_->addTab(grid_, tr("P&ictures"));
    views_->setDocumentMode(true);

    leftLayout->addLayout(filterRow);
    leftLayout->addWidget(problem_);
    leftLayout->addWidget(elsewhere_);
    leftLayout->addWidget(views_, 1);

    entry_ = new EntryView;
    entry_->setObjectName(QStringLiteral("entry"));
    splitter_ = new QSplitter;
    splitter_->addWidget(left);
    splitter_->addWidget(entry_);
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);
    setCentralWidget(splitter_);

    BuildMenus();
    BuildStatus();

    // One selection shared by table and grid through their filter models; a change of current row
    // shows that entry.
    selection_ = new LinkedSelection(*model_, this);
    selection_->Link(*table_, *lines_);
    selection_->Link(*grid_, *pictures_);
    connect(selection_, &LinkedSelection::CurrentChanged, this, &ViewerWindow::ShowEntryOf);

    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(table_), static_cast<QAbstractItemView*>(grid_)}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& at) { ShowContextMenu(*view, at); });
    }
    // Thumbnails not yet started belong to cells scrolled out of view; those in view ask again.
    connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, model_,
            &ThemeModel::ForgetWaitingThumbnails);

    // A change of kind applies at once; only typing waits.
    connect(kinds_, &QComboBox::currentIndexChanged, this, &ViewerWindow::ApplyFilter);
    // A filter over millions of lines is worked out once typing pauses.
    auto* typing = new QTimer(this);
    typing->setSingleShot(true);
    typing->setInterval(250);
    // Each keystroke restarts the 250 ms timer, so the filter runs once typing has paused that
    // long.
    connect(filter_, &QLineEdit::textChanged, typing, qOverload<>(&QTimer::start));
    connect(typing, &QTimer::timeout, this, &ViewerWindow::ApplyFilter);
    connect(filter_, &QLineEdit::returnPressed, this, [this, typing] {
        // Return stops the timer first, so the filter does not run a second time when it fires.
        typing->stop();
        ApplyFilter();
    });
    connect(lines_, &ThemeFilterModel::FilterDone, this, &ViewerWindow::ShowCounts);
    connect(model_, &ThemeModel::modelReset, this, [this] { entry_->Clear(); });
    connect(model_, &ThemeModel::ReadFailed, this, &ViewerWindow::ShowProblem);
    connect(model_, &ThemeModel::LeftOutOfDrag, this, [this](int files) {
        statusBar()->showMessage(
            tr("%n packed file(s) too large to drag left out: Extract Selected writes them",
               nullptr, files));
    });

    QSettings settings;
    // restoreGeometry fails on the first run, when nothing is stored, and the window then takes
    // 1000 by 640.
    if (!restoreGeometry(settings.value(QLatin1String(kGeometryKey)).toByteArray()))
        resize(1000, 640);
    splitter_->restoreState(settings.value(QLatin1String(kSplitterKey)).toByteArray());
    statusBar()->showMessage(tr("Open a theme file: File > Open, or drop one here."));
}

ViewerWindow::~ViewerWindow() {
    // Before the models go: no work is left reading the theme or reporting to them.
    opening_->Stop();
    comparing_->Stop();
    showing_->Stop();
}

void ViewerWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = file->addAction(tr("&Open..."), this, &ViewerWindow::ChooseTheme);
    open->setShortcut(QKeySequence::Open);
    recent_ = file->addMenu(tr("Open &Recent"));
    recent_->setObjectName(QStringLiteral("recent"));
    // Refilled each time the menu opens, and once now so it starts disabled when the list is
    // empty.
    connect(recent_, &QMenu::aboutToShow, this, &ViewerWindow::FillRecent);
    FillRecent();
    file->addAction(tr("&Compare with Folder..."), this, &ViewerWindow::ChooseFolderToCompare)
        ->setShortcut(QKeySequence(tr("Ctrl+K")));
    file->addAction(tr("Compare with &Theme..."), this, &ViewerWindow::ChooseThemeToCompare)
        ->setShortcut(QKeySequence(tr("Ctrl+Shift+K")));
    file->addSeparator();
    // Kept as members so the context menu can reuse these actions and enable them for the
    // selection.
    extract_ = file->addAction(tr("Extract &Selected..."), this, &ViewerWindow::ExtractSelected);
    extract_->setShortcut(QKeySequence(tr("Ctrl+E")));
    file->addAction(tr("Extract &All..."), this, &ViewerWindow::ExtractEverything)
        ->setShortcut(QKeySequence(tr("Ctrl+Shift+E")));
    savePicture_ = file->addAction(tr("Save &Picture As..."), this, &ViewerWindow::SavePicture);
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    copy_ = edit->addAction(tr("&Copy Lines"), this, &ViewerWindow::CopySelected);
    copy_->setShortcut(QKeySequence::Copy);
    // Acts on the table only, whichever tab is shown.
    QAction* selectAll = edit->addAction(tr("Select &All"), table_, &QTableView::selectAll);
    selectAll->setShortcut(QKeySequence::SelectAll);
    QAction* find = edit->addAction(tr("&Filter..."), this, [this] {
        // The text is selected, so typing replaces the current filter.
        filter_->setFocus(Qt::ShortcutFocusReason);
        filter_->selectAll();
    });
    find->setShortcut(QKeySequence::Find);
}

void ViewerWindow::BuildStatus() {
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setAccessibleName(tr("Progress"));
    progress_->setMaximumWidth(200);
    // Progress is shown in thousandths of the whole.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    cancel_ = new QPushButton(tr("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    statusBar()->addPermanentWidget(progress_);
    statusBar()->addPermanentWidget(cancel_);
    progress_->hide();
    cancel_->hide();
    // moment_ fires once, 100 ms after a job is watched; progressClock_ then refreshes the bar
    // every 100 ms until the job ends.
    moment_ = new QTimer(this);
    moment_->setSingleShot(true);
    moment_->setInterval(kMomentMs);
    progressClock_ = new QTimer(this);
    progressClock_->setInterval(kMomentMs);
    connect(moment_, &QTimer::timeout, this, &ViewerWindow::ShowProgress);
    connect(progressClock_, &QTimer::timeout, this, &ViewerWindow::ShowProgress);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // The message depends on which job is watched; a click with nothing watched changes
        // nothing.
        if (watched_ == opening_)
            statusBar()->showMessage(tr("Opening cancelled"));
        else if (watched_ == saving_)
            statusBar()->showMessage(tr("Saving cancelled: nothing written"));
        else if (watched_)
            statusBar()->showMessage(tr("Cancelled"));
        if (watched_)
            watched_->Stop();
    });
    for (BackgroundJob* job : {opening_, comparing_, showing_, saving_})
        connect(job, &BackgroundJob::Ended, this, [this, job] {
            // A job ending after another has taken its place in the status bar leaves the newer
            // job's progress showing.
            if (job != watched_)
                return;
            watched_ = nullptr;
            moment_->stop();
            progressClock_->stop();
            progress_->hide();
            cancel_->hide();
        });
}

void ViewerWindow::Watch(BackgroundJob* job) {
    // Only the last job started is watched; the bar stays hidden until moment_ fires, so work
    // ending within 100 ms shows nothing.
    watched_ = job;
    progress_->hide();
    cancel_->hide();
    progressClock_->stop();
    moment_->start();
}

void ViewerWindow::ShowProgress() {
    if (!watched_ || !watched_->Running())
        return;
    const double fraction = watched_->Fraction();
    // A negative fraction means the total is unknown; a range of 0..0 shows a busy bar. Otherwise
    // 0.25 becomes 250 of 1000.
    if (fraction < 0)
        progress_->setRange(0, 0);
    else {
        progress_->setRange(0, 1000);
        progress_->setValue(static_cast<int>(fraction * 1000));
    }
    progress_->show();
    cancel_->show();
    // The first showing starts the repeating refresh.
    if (!progressClock_->isActive())
        progressClock_->start();
}

void ViewerWindow::FillRecent() {
    recent_->clear();
    const QStringList files = QSettings().value(QLatin1String(kRecentKey)).toStringList();
    for (const QString& path : files)
        recent_->addAction(path, this, [this, path] { OpenTheme(path); });
    recent_->setEnabled(!files.isEmpty());
}

void ViewerWindow::RememberRecent(const QString& path) {
    QSettings settings;
    QStringList files = settings.value(QLatin1String(kRecentKey)).toStringList();
    // Stored as an absolute path so one file reached by two paths is kept once; reopening an entry
    // moves it to the top, and anything past 10 falls off the end.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    files.removeAll(absolute);
    files.prepend(absolute);
    while (files.size() > kRecentFiles)
        files.removeLast();
    settings.setValue(QLatin1String(kRecentKey), files);
    FillRecent();
}

void ViewerWindow::ShowContextMenu(QAbstractItemView& view, const QPoint& at) {
    QMenu menu(this);
    // The shared actions are enabled for this menu only, by what is chosen and whether the current
    // row has a picture to save.
    const bool chosen = !SelectedThemeRows().empty();
    const QModelIndex current = selection_->Source().currentIndex();
    extract_->setEnabled(chosen);
    copy_->setEnabled(chosen);
    savePicture_->setEnabled(
        current.isValid() &&
        !current.siblingAtColumn(ThemeModel::kPictureColumn).data(Qt::DecorationRole).isNull());
    menu.addAction(extract_);
    menu.addAction(copy_);
    menu.addAction(savePicture_);
    menu.exec(view.viewport()->mapToGlobal(at));
    // Re-enabled after the menu closes so the File and Edit menus and their shortcuts stay usable;
    // each slot checks again for itself.
    extract_->setEnabled(true);
    copy_->setEnabled(true);
    savePicture_->setEnabled(true);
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
    // Work on the previous document is stopped before the new one opens.
    comparing_->Stop();
    showing_->Stop();
    statusBar()->showMessage(tr("Opening %1...").arg(path));
    opening_->Start(
        [this, path, folder](BackgroundJob::Progress& progress) -> std::function<void()> {
            auto result = ThemeDocument::Open(path, &progress.cancel);
            return [this, path, folder, result] {
                Opened(path, result);
                if (!folder.isEmpty() && model_->Document())
                    CompareWithFolder(folder);
            };
        });
    Watch(opening_);
}

void ViewerWindow::ChooseFolderToCompare() {
    if (!model_->Document())
        return;
    const QString folder = ChooseFolder(tr("Compare with Theme Folder"));
    if (!folder.isEmpty())
        CompareWithFolder(folder);
}

void ViewerWindow::ChooseThemeToCompare() {
    if (!model_->Document())
        return;
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Compare with Theme File"), LastFolder(),
                                     tr("Theme files (*.thm *.THM *.Thm);;All files (*)"));
    if (path.isEmpty())
        return;
    RememberFolder(QFileInfo(path).absolutePath());
    CompareWithTheme(path);
}

void ViewerWindow::CompareWithTheme(const QString& other) {
    // The document's shared pointer is captured, so the comparison keeps it alive even if another
    // theme is opened meanwhile.
    const auto document = model_->Document();
    if (!document)
        return;
    statusBar()->showMessage(tr("Comparing with %1...").arg(other));
    comparing_->Start([this, document, other](BackgroundJob::Progress& progress) {
        auto result = ::CompareWithTheme(*document, other, progress);
        // An empty result gives an empty closure, so nothing is shown.
        return result ? std::function<void()>(
                            [this, result = std::move(*result)] { Compared(result); })
                      : std::function<void()>();
    });
    Watch(comparing_);
}

void ViewerWindow::CompareWithFolder(const QString& folder) {
    const auto document = model_->Document();
    if (!document)
        return;
    statusBar()->showMessage(tr("Comparing with %1...").arg(folder));
    comparing_->Start([this, document, folder](BackgroundJob::Progress& progress) {
        auto result = ::CompareWithFolder(*document, folder, progress.cancel);
        return result ? std::function<void()>(
                            [this, result = std::move(*result)] { Compared(result); })
                      : std::function<void()>();
    });
    Watch(comparing_);
}

void ViewerWindow::Compared(const std::variant<FolderMarks, QString>& result) {
    if (const QString* problem = std::get_if<QString>(&result)) {
        ShowProblem(tr("Cannot compare: %1").arg(*problem));
        emit ComparisonDone(false);
        return;
    }
    // Marks are shared with the model as const and hold the folder or theme compared with.
    auto marks = std::make_shared<const FolderMarks>(std::get<FolderMarks>(result));
    model_->SetMarks(marks);
    table_->setColumnHidden(ThemeModel::kFolderColumn, false);
    elsewhere_->setText(marks->elsewhere.join(QLatin1Char('\n')));
    elsewhere_->setVisible(!marks->elsewhere.isEmpty());
    // The filter is worked out again only when it, or the sort, depends on the marks.
    if (lines_->Kinds() == ThemeFilterModel::kDifferingKinds ||
        table_->horizontalHeader()->sortIndicatorSection() == ThemeModel::kFolderColumn)
        lines_->Refresh();
    statusBar()->showMessage(
        marks->differences == 0
            ? tr("Matches %1").arg(marks->folder)
            : tr("%n differences from %1", nullptr, marks->differences).arg(marks->folder));
    emit ComparisonDone(true);
}

void ViewerWindow::Opened(
    const QString& path,
    const std::variant<std::shared_ptr<const ThemeDocument>, QString>& result) {
    // A new document has no comparison yet, so the folder column and note go on both success and
    // failure.
    table_->setColumnHidden(ThemeModel::kFolderColumn, true);
    elsewhere_->hide();
    elsewhere_->clear();
    if (const QString* problem = std::get_if<QString>(&result)) {
        // On failure the old document is dropped too, so the window never shows a theme other than
        // the one named.
        model_->SetDocument(nullptr);
        setWindowTitle(tr("Theme Viewer"));
        ShowProblem(tr("%1 cannot be shown: %2").arg(path, *problem));
        emit ThemeOpened(false);
        return;
    }
    problem_->hide();
    problem_->clear();
    const auto& document = std::get<std::shared_ptr<const ThemeDocument>>(result);
    model_->SetDocument(document);
    // Only themes that opened are added to the recent list.
    RememberRecent(path);
    setWindowTitle(tr("%1 - Theme Viewer").arg(QFileInfo(path).fileName()));
    ShowCounts();
    // Nothing is selected, so that a large first entry is not read before the rows are drawn.
    table_->setFocus(Qt::OtherFocusReason);
    emit ThemeOpened(true);
}

void ViewerWindow::ShowProblem(const QString& text) {
    problem_->setText(text);
    problem_->show();
    statusBar()->showMessage(text);
}

// Called on open and after each filter.
void ViewerWindow::ShowCounts() {
    const auto& document = model_->Document();
    if (!document)
        return;
    const ThemeIndex& index = document->Index();
    QString text =
        tr("%1 definition lines, %2 packed files").arg(index.Lines()).arg(index.PackedFiles());
    // The shown count is added only when the filter hides rows; for example, 100 rows with 40
    // passing gives "; 40 shown".
    if (lines_->rowCount() != index.Rows())
        text += tr("; %1 shown").arg(lines_->rowCount());
    statusBar()->showMessage(text);
}

void ViewerWindow::ApplyFilter() {
    if (!model_->Document())
        return;
    statusBar()->showMessage(tr("Filtering..."));
    lines_->SetFilter(static_cast<ThemeFilterModel::KindFilter>(kinds_->currentData().toInt()),
                      filter_->text());
    // The grid follows the text filter but always keeps picture kinds, whatever the kind combo
    // says.
    pictures_->SetFilter(ThemeFilterModel::kPictureKinds, filter_->text());
}

void ViewerWindow::ShowEntryOf(const QModelIndex& current) {
    // The previous read is stopped first, so an older entry cannot replace the new one.
    showing_->Stop();
    const auto document = model_->Document();
    if (!current.isValid() || !document) {
        entry_->Clear();
        return;
    }
    try {
        // RowAt and TextOf can throw FileError; the catch at the end reports it.
        const ThemeRow row = model_->RowAt(current.row());
        const QString line = model_->TextOf(row);
        // Rows with nothing packed are shown as text at once, with no background read.
        if (!row.packed) {
            entry_->ShowText(line, row.kind == LineKind::LoadedAtRuntime
                                       ? tr("Not packed: its file was missing when the theme was "
                                            "compiled, so it is loaded from disk at runtime.")
                                       : tr("A plain line: it names no image or sound file."));
            return;
        }
        const PackedFile file = *row.packed;
        // A file within kShownLimit is read whole; a larger one only up to kHexLimit bytes.
        const qint64 limit = file.size <= EntryView::kShownLimit ? file.size : EntryView::kHexLimit;
        // Compared with another theme whose picture for the line differs: that one too.
        std::shared_ptr<const ThemeDocument> other;
        std::optional<PackedFile> before;
        // A second picture is read only when the comparison was with another theme and that
        // theme's packed file for this row is within kShownLimit.
        if (const auto& marks = model_->Marks(); marks && marks->other) {
            if (auto mark = marks->rows.constFind(current.row());
                mark != marks->rows.constEnd() && mark->before &&
                mark->before->size <= EntryView::kShownLimit) {
                other = marks->other;
                before = mark->before;
            }
        }
        showing_->Start([this, document, file, limit, line, other,
                         before](BackgroundJob::Progress& progress) -> std::function<void()> {
            // The total covers both reads, so the bar runs once over the two.
            progress.total = limit + (before ? before->size : 0);
            try {
                auto bytes = std::make_shared<QByteArray>(
                    document->ReadPacked(file, limit, &progress.done, &progress.cancel));
                // A cancelled read gives an empty closure, so nothing is shown.
                if (progress.cancel)
                    return {};
                // Decoded here too: a large picture takes a while.
                auto content = std::make_shared<EntryContent>(
                    bytes->size() == file.size ? DecodeEntry(*bytes, line) : EntryContent());
                QImage beforeImage;
                // The other theme's file is read only when this one decoded as an image.
                if (before && content->kind == EntryContent::kImage) {
                    const QByteArray old =
                        other->ReadPacked(*before, before->size, &progress.done, &progress.cancel);
                    if (progress.cancel)
                        return {};
                    const EntryContent oldContent = DecodeEntry(old, line);
                    if (oldContent.kind == EntryContent::kImage)
                        beforeImage = oldContent.image;
                }
                // The closure holds shared pointers to the bytes and the decoded content rather
                // than the objects themselves.
                return [this, line, bytes, content, beforeImage, size = file.size] {
                    entry_->ShowEntry(line, *bytes, size, *content, beforeImage);
                };
            } catch (const FileError& error) {
                return [this, text = QString::fromStdString(error.Text())] {
                    ShowProblem(tr("The theme file cannot be read: %1").arg(text));
                };
            }
        });
        Watch(showing_);
    } catch (const FileError& error) {
        ShowProblem(
            tr("The theme file cannot be read: %1").arg(QString::fromStdString(error.Text())));
    }
}

std::vector<qint64> ViewerWindow::SelectedThemeRows() const {
    const QAbstractItemView& view =
        views_->currentWidget() == grid_ ? static_cast<const QAbstractItemView&>(*grid_) : *table_;
    const std::vector<int> rows = selection_->RowsChosenIn(view);
    return std::vector<qint64>(rows.begin(), rows.end());
}

QString ViewerWindow::SelectedLinesText() const {
    QStringList lines;
    // Each chosen row's text column, one per line.
    for (qint64 row : SelectedThemeRows())
        lines << model_->index(static_cast<int>(row), ThemeModel::kTextColumn).data().toString();
    return lines.join(QLatin1Char('\n'));
}

void ViewerWindow::CopySelected() {
    const QString text = SelectedLinesText();
    // With nothing chosen, the clipboard keeps what it had.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

QString ViewerWindow::ChooseFolder(const QString& caption) {
    const QString folder = QFileDialog::getExistingDirectory(this, caption, LastFolder());
    // Only a chosen folder is remembered; cancelling the dialog leaves the last one.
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
    // The job is parented to this window, starts at once and deletes itself; the count for its
    // progress is every chosen row, packed or not.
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
    // Progress here counts every packed file in the theme.
    new ExtractJob(this, folder, document->Index().PackedFiles(),
                   [document, folder](const ExtractOptions& options) {
                       return ExtractAll(*document, folder, options);
                   });
}

void ViewerWindow::SavePicture() {
    const QModelIndex current = selection_->Source().currentIndex();
    const auto document = model_->Document();
    if (!current.isValid() || !document)
        return;
    try {
        const ThemeRow row = model_->RowAt(current.row());
        // A row with nothing packed has no picture to save, so the action does nothing.
        if (!row.packed)
            return;
        // The dialog suggests the packed file's own name in the last folder used.
        const QString name = FileNameOf(model_->TextOf(row));
        const QString path = QFileDialog::getSaveFileName(this, tr("Save Picture As"),
                                                          QDir(LastFolder()).filePath(name));
        if (path.isEmpty())
            return;
        RememberFolder(QFileInfo(path).absolutePath());
        statusBar()->showMessage(tr("Saving %1...").arg(path));
        saving_->Start([this, document, file = *row.packed,
                        path](BackgroundJob::Progress& progress) -> std::function<void()> {
            // The total is the whole packed size, since every byte is written.
            progress.total = file.size;
            try {
                const QString problem = SavePacked(*document, file, path, progress);
                return [this, path, problem] { Saved(path, problem); };
            } catch (const ReadCancelled&) {
                // A cancelled save reports nothing more: the Cancel button has already written its
                // message.
                return {};
            } catch (const FileError& error) {
                return [this, text = QString::fromStdString(error.Text())] {
                    ShowProblem(tr("The theme file cannot be read: %1").arg(text));
                };
            }
        });
        Watch(saving_);
    } catch (const FileError& error) {
        ShowProblem(
            tr("The theme file cannot be read: %1").arg(QString::fromStdString(error.Text())));
    }
}

void ViewerWindow::Saved(const QString& path, const QString& problem) {
    // A problem gets a message box; success only the status bar.
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, tr("Save Picture As"),
                             tr("Cannot save %1: %2").arg(path, problem));
        return;
    }
    statusBar()->showMessage(tr("Saved %1").arg(path));
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only a drag of exactly one local file is accepted.
    if (urls.size() == 1 && urls.front().isLocalFile())
        event->acceptProposedAction();
}

void ViewerWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Checked again on drop, and the file opens with no folder to compare.
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return;
    event->acceptProposedAction();
    OpenTheme(urls.front().toLocalFile());
}

void ViewerWindow::closeEvent(QCloseEvent* event) {
    QSettings settings;
    // Geometry and splitter are saved before the default handling closes the window; the
    // constructor restores them.
    settings.setValue(QLatin1String(kGeometryKey), saveGeometry());
    settings.setValue(QLatin1String(kSplitterKey), splitter_->saveState());
    QMainWindow::closeEvent(event);
}
