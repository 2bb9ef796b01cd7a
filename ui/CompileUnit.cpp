// SPDX-License-Identifier: MIT
#include "CompileUnit.h"
#include "Countdown.h"
#include "FormMetrics.h"
#include "WorkingFolder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QStatusBar>

#include <algorithm>
#include <cerrno>

std::unique_ptr<FoundImageList> FoundImages;

namespace {

// Every position and size below is in pixels for a font of text height 13.
constexpr QRect kLabel2Rect{8, 40, 274, 13};
constexpr QRect kLabel4Rect{104, 56, 158, 13};
constexpr QRect kListBoxInvalidRect{8, 72, 289, 97};
constexpr QRect kLabel3Rect{8, 184, 86, 13};
constexpr QRect kListBoxValidRect{8, 200, 289, 97};
constexpr QRect kButtonStartRect{16, 304, 75, 25};
constexpr QRect kButtonCloseRect{216, 304, 75, 25};
constexpr QPoint kFormPosition{200, 108};
constexpr QSize kClientSize{303, 360};
constexpr int kStatusBarHeight = 19;
constexpr int kItemHeight = 13;

QPalette WhiteOnBlack(QPalette palette) {
    for (auto role : {QPalette::Window, QPalette::Base})
        palette.setColor(role, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text})
        palette.setColor(role, Qt::white);
    return palette;
}

QLabel* CreateLabel(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setPalette(WhiteOnBlack(label->palette()));
    return label;
}

TListBox* CreateListBox(QWidget* parent) {
    auto* list = new TListBox(parent);
    // Flat: a single plain line instead of a sunken 3-D edge.
    list->setFrameStyle(QFrame::Box | QFrame::Plain);
    list->setLineWidth(1);
    list->setPalette(WhiteOnBlack(list->palette()));
    return list;
}

void AppendLine(TListBox* list, const DefinitionLine& line) {
    // Most lines are ASCII, which the list takes as they are, without a text of their own.
    const bool added =
        IsAscii(line)
            ? list->AddItem(QLatin1StringView(line.data(), static_cast<qsizetype>(line.size())))
            : list->AddItem(NameText(line));
    if (!added)
        throw FileError(FileErrorKind::LineRefused, 0);
}

qreal ScreenDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : kDesignDpi;
}

constexpr char kFormStateName[] = "FormState";

// What the unit keeps for one form beside FoundImages: its run and the events it takes before
// the form does. A child of the form, so it lives exactly as long.
class FormState : public QObject {
public:
    explicit FormState(TForm1& form) : QObject(&form), progress(form), form_(form) {
        setObjectName(QLatin1String(kFormStateName));
        form.installEventFilter(this);
        form.ButtonStart->installEventFilter(this);
        form.ButtonClose->installEventFilter(this);
    }

    TFormProgress progress;
    QString lastFileName;
    bool runInProgress = false;
    // A close asked for during a run, carried out once the run has ended.
    bool closeHeld = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &form_ && event->type() == QEvent::Close)
            return FormClosing(static_cast<QCloseEvent*>(event));
        if (watched != &form_ && event->type() == QEvent::KeyPress)
            return EnterPressed(static_cast<QPushButton*>(watched), static_cast<QKeyEvent*>(event));
        return false;
    }

private:
    bool FormClosing(QCloseEvent* event) {
        if (runInProgress) {
            closeHeld = true;
            event->ignore();
            return true;
        }
        form_.FormClose();
        return false;
    }

    // Enter and the keypad's Enter press a focused push button, as Space does.
    static bool EnterPressed(QPushButton* button, const QKeyEvent* key) {
        const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || others)
            return false;
        if (!key->isAutoRepeat() && button->isEnabled())
            button->animateClick();
        return true;
    }

    TForm1& form_;
};

FormState& StateOf(const TForm1& form) {
    // By name: a class without its own meta-object cannot be told apart by findChild's type.
    return *static_cast<FormState*>(
        form.findChild<QObject*>(QLatin1String(kFormStateName), Qt::FindDirectChildrenOnly));
}

QWidget* ClientOf(const TForm1& form) {
    return static_cast<QScrollArea*>(form.centralWidget())->widget();
}

// The save dialog's listing follows its folder only while the dialog is shown. Hidden, every file a
// run creates there would have Qt's model read the whole folder again and work out each entry's
// type on the window's thread, in one of the run's hand-backs: about a millisecond for a few
// files, ten for five hundred.
QFileSystemModel* ListingOf(const QFileDialog& dialog) {
    return dialog.findChild<QFileSystemModel*>();
}

void StopFollowingFolder(QFileDialog& dialog) {
    if (QFileSystemModel* listing = ListingOf(dialog))
        listing->setOption(QFileSystemModel::DontWatchForChanges, true);
}

// Shows `folder`, read anew and followed from now on: what changed there while the dialog was
// hidden shows too.
void OpenFolder(QFileDialog& dialog, const QString& folder) {
    QFileSystemModel* listing = ListingOf(dialog);
    if (listing)
        listing->setOption(QFileSystemModel::DontWatchForChanges, false);
    dialog.setDirectory(folder);
    if (!listing)
        return;
    {
        // Moved off its folder, the listing reads it again when it comes back; unheard by the
        // dialog, which would keep the move in its history.
        const QSignalBlocker quiet(listing);
        listing->setRootPath(QString());
    }
    dialog.setDirectory(folder);
}

bool ExecuteSaveDialog(TForm1& form, QString& fileName) {
    FormState& state = StateOf(form);
    const auto hidden = qScopeGuard([&form] { StopFollowingFolder(*form.SaveDialog); });
    // "." each time: after a choice in another folder, that folder is the working directory.
    OpenFolder(*form.SaveDialog, QDir::currentPath());
    form.SaveDialog->selectFile(state.lastFileName);
    if (form.SaveDialog->exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = form.SaveDialog->selectedFiles();
    if (chosen.isEmpty())
        return false;
    fileName = chosen.first();
    state.lastFileName = fileName;
    QDir::setCurrent(QFileInfo(fileName).absolutePath());
    return true;
}

// Room for a frame's buttons and icon beside the title, in text heights of the title's font.
constexpr int kTitleBarButtons = 6;

// Qt sizes a box to its text and allows only 50 pixels beyond its title's, in the application's
// face; a window manager draws the title in its own (often bold) face beside its buttons and
// cuts it where it does not fit. The box keeps at least that width.
void FitTitle(QMessageBox& box) {
    QFont font = box.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int width =
        metrics.horizontalAdvance(box.windowTitle()) + kTitleBarButtons * metrics.height();
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

void ShowBox(TForm1& form, QMessageBox::Icon icon, const QString& text,
             const QString& informativeText = {}, const QString& details = {}) {
    QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::Ok, &form);
    box.setInformativeText(informativeText);
    box.setDetailedText(details);
    FitTitle(box);
    box.exec();
}

void ShowError(TForm1& form, const std::exception& error) {
    const QString folder = QDir::currentPath();
    ShowBox(form, QMessageBox::Critical, ErrorBoxText(error.what()),
            ErrorBoxInformativeText(error, folder), ErrorBoxDetails(error, folder));
}

// A path the run named, as a full path: relative paths start at the working folder.
QString FullPathText(const std::string& path, const QString& workingFolder) {
    const QString shown = NameText(path);
    return path.front() == '/' ? shown : workingFolder + '/' + shown;
}

} // namespace

namespace {

void ShowStatus(TForm1& form, const std::string& text) {
    form.StatusBar->showMessage(
        QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace

void TFormProgress::SetStatus(const std::string& text) {
    paints_.NewStep(form_.StatusBar, [&] { ShowStatus(form_, text); });
}

void TFormProgress::SetCountdown(std::size_t remaining) {
    paints_.Change(form_.StatusBar, [&] { ShowStatus(form_, CountdownStatus(remaining)); });
}

void TFormProgress::AddNotFound(const DefinitionLine& line) {
    TListBox* list = form_.ListBoxInvalid;
    if (!hintsShown_) {
        // The list owns its source, so it is there whenever the source is asked.
        list->SetToolTipSource([hints = hints_, list](int row) {
            const auto hint = hints->For(row, [&] {
                const QByteArrayView bytes = list->ItemBytes(row);
                return std::string_view(bytes.data(), static_cast<size_t>(bytes.size()));
            });
            return hint ? NameText(*hint) : QString();
        });
        hintsShown_ = true;
    }
    paints_.Change(list, [&] { AppendLine(list, line); });
    hints_->Listed(list->Count() - 1, line);
}

void TFormProgress::AddConverted(const DefinitionLine& line) {
    paints_.Change(form_.ListBoxValid, [&] { AppendLine(form_.ListBoxValid, line); });
}

void TFormProgress::ProcessMessages() {
    paints_.HandBack();
}

void TFormProgress::BeginRun() {
    hints_->BeginRun();
}

void TFormProgress::EndRun() {
    paints_.EndRun();
}

QString ApplicationTitleOf(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name.left(1) + name.mid(1).toLower();
}

QString ApplicationTitle() {
    return ApplicationTitleOf(QCoreApplication::applicationFilePath());
}

void SetUpApplication() {
    // The window system groups and labels the program by this name.
    QApplication::setApplicationName(ApplicationTitle());
    // Task bars match the window to its desktop entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("themecompiler"));
}

QString ErrorBoxText(const std::string& text) {
    return NameText(ShownErrorText(text));
}

QString ErrorBoxInformativeText(const std::exception& error, const QString& workingFolder) {
    const auto* fileError = dynamic_cast<const FileError*>(&error);
    // Also "Invalid filename" for a path whose folder is missing.
    if (!fileError || fileError->Path().empty() ||
        (fileError->Kind() != FileErrorKind::FileNotFound && fileError->Number() != ENOENT))
        return {};
    const QString missing =
        QStringLiteral("Not found: %1").arg(FullPathText(fileError->Path(), workingFolder));
    if (fileError->Path() != kDefinitionFileName)
        return missing;
    // The folder the theme is saved into is where the run looks for Theme.Dat.
    return missing +
           QStringLiteral("\n\nThe theme must be saved into the folder that holds Theme.Dat.");
}

QString ErrorBoxDetails(const std::exception& error, const QString& workingFolder) {
    const auto* fileError = dynamic_cast<const FileError*>(&error);
    if (!fileError)
        return {};
    const FileErrorDetails details = ErrorDetails(*fileError);
    QStringList lines;
    if (!details.operation.empty())
        lines << QStringLiteral("Operation: %1").arg(NameText(details.operation));
    if (!details.file.empty())
        lines << QStringLiteral("File: %1").arg(FullPathText(details.file, workingFolder));
    lines << QStringLiteral("Working folder: %1").arg(workingFolder);
    if (!details.systemMessage.empty())
        lines << QStringLiteral("System message: %1").arg(NameText(details.systemMessage));
    return lines.join(QLatin1Char('\n'));
}

QString LineEndWarningText(std::uint64_t bareLineFeeds) {
    const QString count = bareLineFeeds == 1
                              ? QStringLiteral("1 line feed that is")
                              : QStringLiteral("%1 line feeds that are").arg(bareLineFeeds);
    return QStringLiteral("Theme.Dat holds %1 not preceded by a carriage return, so not line "
                          "ends: the run read them as part of a line. Theme.Dat must use CR LF or "
                          "CR line ends.")
        .arg(count);
}

void ScaleForm(TForm1& form, qreal logicalDpi) {
    const QFont font = FormFont(logicalDpi);
    const int textHeight = FormTextHeight(font);
    auto scaled = [textHeight](const QRect& designed) {
        return ScaleToTextHeight(designed, textHeight);
    };
    // Each caption keeps its designed place and width; the face narrows until they all fit.
    const QList<Caption> captions = {
        {form.Label2->text(), scaled(kLabel2Rect).width()},
        {form.Label4->text(), scaled(kLabel4Rect).width()},
        {form.Label3->text(), scaled(kLabel3Rect).width()},
    };
    form.setFont(FitCaptions(font, captions));

    form.Label2->setGeometry(scaled(kLabel2Rect));
    form.Label4->setGeometry(scaled(kLabel4Rect));
    form.ListBoxInvalid->setGeometry(scaled(kListBoxInvalidRect));
    form.Label3->setGeometry(scaled(kLabel3Rect));
    form.ListBoxValid->setGeometry(scaled(kListBoxValidRect));
    form.ButtonStart->setGeometry(scaled(kButtonStartRect));
    form.ButtonClose->setGeometry(scaled(kButtonCloseRect));
    for (auto* list : {form.ListBoxInvalid, form.ListBoxValid})
        list->SetItemHeight(ScaleToTextHeight(kItemHeight, textHeight));
    const int statusHeight = ScaleToTextHeight(kStatusBarHeight, textHeight);
    form.StatusBar->setFixedHeight(statusHeight);
    const QSize client(ScaleToTextHeight(kClientSize.width(), textHeight),
                       ScaleToTextHeight(kClientSize.height(), textHeight));
    ClientOf(form)->setFixedSize(client.width(), client.height() - statusHeight);
    form.resize(client);
}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Compile Theme File"));
    // What a task bar shows for the window (_NET_WM_ICON_NAME): the application's title.
    setWindowIconText(ApplicationTitle());

    // The controls sit on a fixed-size client that scrolls when the window is made smaller.
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(false);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->viewport()->setAutoFillBackground(true);
    scroller->viewport()->setPalette(WhiteOnBlack(scroller->viewport()->palette()));
    auto* client = new QWidget;
    client->setAutoFillBackground(true);
    client->setPalette(WhiteOnBlack(client->palette()));

    ButtonStart = new QPushButton(QStringLiteral("Start"), client);
    ButtonClose = new QPushButton(QStringLiteral("Close"), client);
    Label2 = CreateLabel("Images Not Found - These will not be in the .Thm file, they", client);
    Label3 = CreateLabel("Images Converted", client);
    ListBoxInvalid = CreateListBox(client);
    ListBoxValid = CreateListBox(client);
    StatusBar = new QStatusBar(this);
    Label4 = CreateLabel("will be loaded from disk at runtime", client);
    // The window keeps no settings, yet Qt's file dialog reads and writes its history and last
    // folder in the user's QtProject.conf: a settings folder that can hold no file, not even for
    // root, keeps it from there and leaves the dialog as it is.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
    SaveDialog = new QFileDialog(this);

    ButtonStart->setObjectName(QStringLiteral("ButtonStart"));
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3->setObjectName(QStringLiteral("Label3"));
    ListBoxInvalid->setObjectName(QStringLiteral("ListBoxInvalid"));
    ListBoxValid->setObjectName(QStringLiteral("ListBoxValid"));
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    Label4->setObjectName(QStringLiteral("Label4"));
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));

    ButtonStart->setAutoDefault(false);
    ButtonClose->setAutoDefault(false);
    StatusBar->setSizeGripEnabled(true);
    setStatusBar(StatusBar);
    scroller->setWidget(client);
    setCentralWidget(scroller);

    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog: the desktop's choosers (GTK's, the portal's) match "*.THM" in that letter
    // case only, so they would not list x.thm or x.Thm, and the portal asks before overwriting.
    SaveDialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                           QFileDialog::HideNameFilterDetails);
    SaveDialog->setDefaultSuffix(QStringLiteral("thm"));
    // Qt's dialog matches the pattern in any letter case, so x.thm and x.Thm are listed too.
    SaveDialog->setNameFilter(QStringLiteral("Brenvallo Theme Files (*.THM)"));
    StopFollowingFolder(*SaveDialog);

    setTabOrder(ButtonStart, ButtonClose);
    setTabOrder(ButtonClose, ListBoxInvalid);
    setTabOrder(ListBoxInvalid, ListBoxValid);

    new FormState(*this);
    connect(ButtonStart, &QPushButton::clicked, this, &TForm1::ButtonStartClick);
    connect(ButtonClose, &QPushButton::clicked, this, &TForm1::ButtonCloseClick);

    ScaleForm(*this, ScreenDpi());
    move(kFormPosition);
    ButtonStart->setFocus();
    FormCreate();
}

void TForm1::FormCreate() {
    FoundImages = std::make_unique<FoundImageList>();
}

void TForm1::FormClose() {
    FoundImages.reset();
}

void TForm1::ButtonCloseClick() {
    close();
}

void TForm1::ButtonStartClick() {
    FormState& state = StateOf(*this);
    // Start is disabled during a run; this also turns away a call that reaches here anyway.
    if (state.runInProgress)
        return;
    state.runInProgress = true;
    // The dialog, the disabled buttons and the boxes all take the keyboard focus away; it goes
    // back to where it was. Asked now: once the dialog has closed the window may not be active
    // yet, and hasFocus() would say no.
    const QPointer<QWidget> focused = focusWidget();
    auto giveFocusBack = [this, focused] {
        if (focused && focused->isEnabled())
            focused->setFocus();
        // The window that was active before a dialog or box is active again once it has closed;
        // a window manager may leave the focus nowhere instead.
        if (!QApplication::activeModalWidget())
            activateWindow();
    };
    std::uint64_t bareLineFeeds = 0;
    try {
        QString fileName;
        if (ExecuteSaveDialog(*this, fileName)) {
            ButtonStart->setEnabled(false);
            ButtonClose->setEnabled(false);
            // The busy pointer over the window only: the error box that may follow has its own.
            setCursor(Qt::BusyCursor);
            const auto restore = qScopeGuard([this, &state, &giveFocusBack] {
                // Returned or thrown: the run's last lines and status are painted now.
                state.progress.EndRun();
                unsetCursor();
                ButtonStart->setEnabled(true);
                ButtonClose->setEnabled(true);
                giveFocusBack();
            });
            state.progress.BeginRun();
            bareLineFeeds =
                RunCompile(QFile::encodeName(fileName).toStdString(), *FoundImages, state.progress)
                    .bareLineFeeds;
        }
    } catch (const std::exception& error) {
        // The one place a run's error is handled: nothing may leave through Qt's event loop.
        ShowError(*this, error);
    }
    if (bareLineFeeds > 0)
        ShowBox(*this, QMessageBox::Warning, LineEndWarningText(bareLineFeeds));
    giveFocusBack();
    state.runInProgress = false;
    if (state.closeHeld) {
        state.closeHeld = false;
        close();
    }
}
