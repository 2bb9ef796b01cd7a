// SPDX-License-Identifier: MIT
#include "CompileUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>

#include <algorithm>

std::unique_ptr<FoundImageList> FoundImages;

namespace {

constexpr int DesignTextHeight = 13;
constexpr qreal DesignDpi = 96.0;

// Every position and size below is in pixels for a font of text height 13.
constexpr QRect Label2Rect{8, 40, 274, 13};
constexpr QRect Label4Rect{104, 56, 158, 13};
constexpr QRect ListBoxInvalidRect{8, 72, 289, 97};
constexpr QRect Label3Rect{8, 184, 86, 13};
constexpr QRect ListBoxValidRect{8, 200, 289, 97};
constexpr QRect ButtonStartRect{16, 304, 75, 25};
constexpr QRect ButtonCloseRect{216, 304, 75, 25};
constexpr QPoint FormPosition{200, 108};
constexpr QSize ClientSize{303, 360};
constexpr int StatusBarHeight = 19;
constexpr int ItemHeight = 13;

int Scale(int value, int textHeight) {
    return (value * textHeight + DesignTextHeight / 2) / DesignTextHeight;
}

QRect Scale(const QRect& rect, int textHeight) {
    return QRect(Scale(rect.x(), textHeight), Scale(rect.y(), textHeight),
                 Scale(rect.width(), textHeight), Scale(rect.height(), textHeight));
}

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
    // Lines are bytes in the single-byte character set.
    if (!list->AddItem(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()))))
        throw FileError(FileErrorKind::Other, 0, "Unable to insert a line");
}

// Enter and the keypad's Enter press a focused push button, as Space does.
class EnterPressesButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || others)
            return false;
        auto* button = static_cast<QPushButton*>(watched);
        if (!key->isAutoRepeat() && button->isEnabled())
            button->animateClick();
        return true;
    }
};

qreal ScreenDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : DesignDpi;
}

} // namespace

void TFormProgress::SetStatus(const std::string& text) {
    // The text changes now (and says so); the status bar shows it with the frame.
    paints_.Change(form_.StatusBar, [&] {
        form_.StatusBar->showMessage(
            QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    });
}

void TFormProgress::AddNotFound(const DefinitionLine& line) {
    paints_.Change(form_.ListBoxInvalid, [&] {
        AppendLine(form_.ListBoxInvalid, line);
        // Asked now, while the working directory is the run's.
        if (auto hint = hints_.For(line))
            form_.ListBoxInvalid->SetItemToolTip(
                form_.ListBoxInvalid->Count() - 1,
                QString::fromLatin1(hint->data(), static_cast<qsizetype>(hint->size())));
    });
}

void TFormProgress::AddConverted(const DefinitionLine& line) {
    paints_.Change(form_.ListBoxValid, [&] { AppendLine(form_.ListBoxValid, line); });
}

void TFormProgress::ProcessMessages() {
    paints_.HandBack();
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
    QString shown = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        shown += QLatin1Char('.');
    return shown;
}

int FormTextHeight(qreal logicalDpi) {
    return qRound(DesignTextHeight * logicalDpi / DesignDpi);
}

QFont FormFont(qreal logicalDpi) {
    const QString designed = QStringLiteral("MS Sans Serif");
    QFont font(designed);
    if (!QFontDatabase::families().contains(designed, Qt::CaseInsensitive)) {
        QFont sans(QStringLiteral("Sans Serif"));
        sans.setStyleHint(QFont::SansSerif);
        font = QFont(QFontInfo(sans).family());
    }
    // 8 point: a character height of 11 pixels at 96 dpi.
    font.setPixelSize(qRound(8.0 * logicalDpi / 72.0));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), progress_(*this) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Compile Theme File"));
    const qreal dpi = ScreenDpi();
    setFont(FormFont(dpi));

    // The controls sit on a fixed-size client that scrolls when the window is made smaller.
    scroller_ = new QScrollArea(this);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setWidgetResizable(false);
    scroller_->setFocusPolicy(Qt::NoFocus);
    scroller_->viewport()->setAutoFillBackground(true);
    scroller_->viewport()->setPalette(WhiteOnBlack(scroller_->viewport()->palette()));
    client_ = new QWidget;
    client_->setAutoFillBackground(true);
    client_->setPalette(WhiteOnBlack(client_->palette()));

    ButtonStart = new QPushButton(QStringLiteral("Start"), client_);
    ButtonClose = new QPushButton(QStringLiteral("Close"), client_);
    Label2 = CreateLabel("Images Not Found - These will not be in the .Thm file, they", client_);
    Label3 = CreateLabel("Images Converted", client_);
    ListBoxInvalid = CreateListBox(client_);
    ListBoxValid = CreateListBox(client_);
    StatusBar = new QStatusBar(this);
    Label4 = CreateLabel("will be loaded from disk at runtime", client_);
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
    scroller_->setWidget(client_);
    setCentralWidget(scroller_);

    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    // The desktop's own chooser where it has one; tests force Qt's own for the whole program.
    SaveDialog->setOptions(QFileDialog::DontConfirmOverwrite);
    SaveDialog->setDefaultSuffix(QStringLiteral("thm"));
    // Qt's dialog matches the pattern in any letter case, so x.thm and x.Thm are listed too.
    SaveDialog->setNameFilter(QStringLiteral("Brenvallo Theme Files (*.THM)"));

    setTabOrder(ButtonStart, ButtonClose);
    setTabOrder(ButtonClose, ListBoxInvalid);
    setTabOrder(ListBoxInvalid, ListBoxValid);

    auto* enter = new EnterPressesButton(this);
    ButtonStart->installEventFilter(enter);
    ButtonClose->installEventFilter(enter);
    connect(ButtonStart, &QPushButton::clicked, this, &TForm1::ButtonStartClick);
    connect(ButtonClose, &QPushButton::clicked, this, &TForm1::ButtonCloseClick);

    PlaceControls(FormTextHeight(dpi));
    move(FormPosition);
    ButtonStart->setFocus();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::PlaceControls(int textHeight) {
    // Labels size themselves to their text, so a wider fallback face is not cut short.
    auto placeLabel = [textHeight](QLabel* label, const QRect& designed) {
        QRect rect = Scale(designed, textHeight);
        rect.setWidth(std::max(rect.width(), label->sizeHint().width()));
        label->setGeometry(rect);
    };
    placeLabel(Label2, Label2Rect);
    placeLabel(Label4, Label4Rect);
    ListBoxInvalid->setGeometry(Scale(ListBoxInvalidRect, textHeight));
    placeLabel(Label3, Label3Rect);
    ListBoxValid->setGeometry(Scale(ListBoxValidRect, textHeight));
    ButtonStart->setGeometry(Scale(ButtonStartRect, textHeight));
    ButtonClose->setGeometry(Scale(ButtonCloseRect, textHeight));
    for (auto* list : {ListBoxInvalid, ListBoxValid})
        list->SetItemHeight(Scale(ItemHeight, textHeight));
    const int statusHeight = Scale(StatusBarHeight, textHeight);
    StatusBar->setFixedHeight(statusHeight);
    const QSize client(Scale(ClientSize.width(), textHeight),
                       Scale(ClientSize.height(), textHeight));
    client_->setFixedSize(client.width(), client.height() - statusHeight);
    resize(client);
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

void TForm1::closeEvent(QCloseEvent* event) {
    if (runInProgress_) {
        closeHeld_ = true;
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TForm1::ExecuteSaveDialog(QString& fileName) {
    // "." each time: after a choice in another folder, that folder is the working directory.
    SaveDialog->setDirectory(QDir::currentPath());
    SaveDialog->selectFile(lastFileName_);
    if (SaveDialog->exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = SaveDialog->selectedFiles();
    if (chosen.isEmpty())
        return false;
    fileName = chosen.first();
    lastFileName_ = fileName;
    QDir::setCurrent(QFileInfo(fileName).absolutePath());
    return true;
}

void TForm1::ShowError(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(text), QMessageBox::Ok,
                    this);
    box.exec();
}

void TForm1::ButtonStartClick() {
    // Start is disabled during a run; this also turns away a call that reaches here anyway.
    if (runInProgress_)
        return;
    runInProgress_ = true;
    try {
        QString fileName;
        if (ExecuteSaveDialog(fileName)) {
            const bool startHadFocus = ButtonStart->hasFocus();
            ButtonStart->setEnabled(false);
            ButtonClose->setEnabled(false);
            struct Reenable {
                TForm1& form;
                bool focusStart;
                ~Reenable() {
                    // Returned or thrown: the run's last lines and status are painted now.
                    form.progress_.EndRun();
                    form.ButtonStart->setEnabled(true);
                    form.ButtonClose->setEnabled(true);
                    if (focusStart)
                        form.ButtonStart->setFocus();
                }
            } reenable{*this, startHadFocus};
            progress_.BeginRun();
            RunCompile(QFile::encodeName(fileName).toStdString(), *FoundImages, progress_);
        }
    } catch (const std::exception& error) {
        // The one place a run's error is handled: nothing may leave through Qt's event loop.
        ShowError(error.what());
    }
    runInProgress_ = false;
    if (closeHeld_) {
        closeHeld_ = false;
        close();
    }
}
