// SPDX-License-Identifier: MIT
#include "CompileUnit.h"
#include "TestSupport.h"
#include "ThemeVersion.h"
#include "UiDriver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace {

std::string ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

void WriteBytes(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
}

using testsupport::Counted;

std::string Le32(std::uint32_t value) {
    return testsupport::Int32(static_cast<std::int32_t>(value));
}

const std::string ExampleDefinition = "Key1=back.bmp\r\nKey2=gone.wav\r\nKey3=plain text\r\n";
const std::string BackBmp = std::string("BM\x00\x01\x02\x03\xFE\xFF\r\n", 10);

// The theme file of a run over the example, put together here from its records.
std::string ExpectedExampleTheme() {
    const std::string images = Le32(10) + BackBmp;
    const std::string index = Counted("Key1=back.bmp,") + Le32(8);
    const std::string theme =
        Counted("Key1=back.bmp") + Counted("Key2=gone.wav") + Counted("Key3=plain text");
    const auto indexStart = static_cast<std::uint32_t>(8 + images.size());
    const auto themeStart = static_cast<std::uint32_t>(indexStart + index.size());
    return Le32(indexStart) + Le32(themeStart) + images + index + theme;
}

const QStringList WholeRunStatuses = {
    "Finding Image Files",
    "Creating Temporary Files",
    "0 Files remaining to Merge ",
    "Processing Image Data",
    "Processing Index Data",
    "Processing Theme.Dat",
    "DONE",
};

QStringList Items(const TListBox* list) {
    QStringList items;
    for (int row = 0; row < list->Count(); ++row)
        items << list->Item(row);
    return items;
}

QString Canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// Every file below `folder` with its bytes.
std::map<QString, std::string> Snapshot(const QString& folder) {
    std::map<QString, std::string> files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        files[info.fileName()] = ReadBytes(info.filePath());
    return files;
}

// Counts the paints a widget receives.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        previous_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
        form_ = std::make_unique<TForm1>();
        QObject::connect(form_->StatusBar, &QStatusBar::messageChanged,
                         [this](const QString& text) { statuses_ << text; });
        form_->show();
        // A dialog that nobody answers would hang the test: close it after a while and fail.
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            modalTicks_ = modal && modal == lastModal_ ? modalTicks_ + 1 : 0;
            lastModal_ = modal;
            if (modal && modalTicks_ >= 20) {
                unanswered_ << modal->metaObject()->className() + QStringLiteral(": ") +
                                   modal->windowTitle();
                QMetaObject::invokeMethod(modal, "reject", Qt::DirectConnection);
            }
        });
        watchdog_.start(100);
    }

    void TearDown() override {
        watchdog_.stop();
        EXPECT_TRUE(unanswered_.isEmpty()) << unanswered_.join("; ").toStdString();
        form_.reset();
        QDir::setCurrent(previous_);
    }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    static void WriteExample(const QString& folder) {
        WriteBytes(folder + "/Theme.Dat", ExampleDefinition);
        WriteBytes(folder + "/back.bmp", BackBmp);
    }

    // Presses Start and answers the save dialog with `name` (empty: cancel).
    void RunAs(const QString& name, SaveDialogSeen* seen = nullptr,
               std::function<void()> beforeAccept = {}) {
        AnswerSaveDialog(name, seen, std::move(beforeAccept));
        QTest::mouseClick(form_->ButtonStart, Qt::LeftButton);
    }

    QTemporaryDir dir_;
    QString previous_;
    std::unique_ptr<TForm1> form_;
    QStringList statuses_;
    QTimer watchdog_;
    QWidget* lastModal_ = nullptr;
    int modalTicks_ = 0;
    QStringList unanswered_;
};

TEST_F(WindowTest, WholeRunFillsListsStatusAndThemeFile) {
    WriteExample(dir_.path());
    SaveDialogSeen seen;
    RunAs("out.thm", &seen);

    EXPECT_EQ(Items(form_->ListBoxValid), QStringList{"Key1=back.bmp"});
    EXPECT_EQ(Items(form_->ListBoxInvalid), QStringList{"Key2=gone.wav"});
    EXPECT_EQ(statuses_, WholeRunStatuses);
    EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE");
    // The run's end is painted at once, not a frame later.
    for (QWidget* control :
         {static_cast<QWidget*>(form_->StatusBar), static_cast<QWidget*>(form_->ListBoxInvalid),
          static_cast<QWidget*>(form_->ListBoxValid)})
        EXPECT_TRUE(control->updatesEnabled()) << control->objectName().toStdString();
    const std::string theme = ReadBytes(Path("out.thm"));
    EXPECT_EQ(theme.size(), 97u);
    EXPECT_EQ(theme, ExpectedExampleTheme());
    ASSERT_NE(FoundImages, nullptr);
    EXPECT_TRUE(FoundImages->empty());

    // The dialog as it first opened.
    EXPECT_EQ(Canonical(seen.directory), Canonical(dir_.path()));
    EXPECT_EQ(seen.offeredName, "");
    EXPECT_EQ(seen.nameFilters, QStringList{"Brenvallo Theme Files (*.THM)"});
    EXPECT_EQ(seen.defaultSuffix, "thm");
    EXPECT_FALSE(seen.confirmsOverwrite);
    // The window asks for the desktop's own dialog; only the tests force Qt's.
    EXPECT_TRUE(seen.nativeDialog);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
}

TEST_F(WindowTest, ShippedExampleCompilesWithFoundAndMissingMedia) {
    const QDir examples(EXAMPLES_DIR);
    for (const QString& name : examples.entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(examples.filePath(name), Path(name))) << name.toStdString();
    const auto before = Snapshot(examples.path());
    RunAs("Example");

    const QStringList found = {"Background=back.bmp", "Button=button.gif", "Click=click.wav"};
    EXPECT_EQ(Items(form_->ListBoxValid), found);
    EXPECT_EQ(Items(form_->ListBoxInvalid), (QStringList{"Intro=intro.wav", "Logo=logo.jpg"}));
    EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE");

    std::string images, index;
    for (const QString& line : found) {
        const std::string media = ReadBytes(Path(line.section('=', 1)));
        index +=
            Counted(line.toStdString() + ",") + Le32(static_cast<std::uint32_t>(8 + images.size()));
        images += Le32(static_cast<std::uint32_t>(media.size())) + media;
    }
    std::string theme;
    const std::string definition = ReadBytes(Path("Theme.Dat"));
    for (qsizetype start = 0; start < qsizetype(definition.size());) {
        const auto end = definition.find("\r\n", start);
        theme += Counted(definition.substr(start, end - start));
        start = end + 2;
    }
    const auto indexStart = static_cast<std::uint32_t>(8 + images.size());
    EXPECT_EQ(ReadBytes(Path("Example.thm")),
              Le32(indexStart) + Le32(static_cast<std::uint32_t>(indexStart + index.size())) +
                  images + index + theme);
    // The run worked on the copy only.
    EXPECT_EQ(Snapshot(examples.path()), before);
}

TEST_F(WindowTest, DialogTakesTheSystemTitleAndListsThemeFilesOfAnyCase) {
    for (const char* name : {"a.THM", "b.thm", "c.Thm", "d.txt", "e.thm.bak", "THM"})
        WriteBytes(Path(name), "x");
    QString title;
    QStringList filters;
    QStringList listed;
    WhenModal("QFileDialog", [&](QWidget* widget) {
        auto* dialog = static_cast<QFileDialog*>(widget);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (model) {
            const QModelIndex folder = model->index(dialog->directory().absolutePath());
            // The folder is read in the background; give a wrongly listed file time to show.
            (void)QTest::qWaitFor([&] { return model->rowCount(folder) >= 3; }, 3000);
            QTest::qWait(100);
            auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
            for (int row = 0; row < model->rowCount(folder); ++row)
                if (!view || !view->isRowHidden(row))
                    listed << model->fileName(model->index(row, 0, folder));
        }
        dialog->reject();
    });
    QTest::mouseClick(form_->ButtonStart, Qt::LeftButton);

    QFileDialog plain;
    plain.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_EQ(title, plain.windowTitle());
    EXPECT_EQ(filters, QStringList{"Brenvallo Theme Files (*.THM)"});
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"a.THM", "b.thm", "c.Thm"}));
}

TEST_F(WindowTest, EnterOnAFocusedButtonPressesIt) {
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}};
    QApplication::setActiveWindow(form_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    for (const auto& key : keys) {
        SCOPED_TRACE(key.key);
        SaveDialogSeen seen;
        AnswerSaveDialog("", &seen);
        form_->ButtonStart->setFocus();
        QTest::keyClick(form_->ButtonStart, key.key, key.modifiers);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.defaultSuffix.isEmpty(); }, 3000));
        EXPECT_EQ(seen.defaultSuffix, "thm");
    }
    // Another modifier leaves Enter alone.
    bool opened = false;
    WhenModal(
        "QFileDialog",
        [&opened](QWidget* dialog) {
            opened = true;
            static_cast<QFileDialog*>(dialog)->reject();
        },
        30);
    QTest::keyClick(form_->ButtonStart, Qt::Key_Return, Qt::ControlModifier);
    QTest::qWait(400);
    EXPECT_FALSE(opened);

    form_->ButtonClose->setFocus();
    QTest::keyClick(form_->ButtonClose, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form_->isVisible(); }, 3000));
    EXPECT_EQ(FoundImages, nullptr);
}

TEST_F(WindowTest, DialogHistoryGoesToTheTestsOwnSettings) {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    EXPECT_EQ(config, qEnvironmentVariable("XDG_CONFIG_HOME"));
    EXPECT_TRUE(config.startsWith(QDir::tempPath())) << config.toStdString();
    EXPECT_TRUE(QDir::homePath().startsWith(QDir::tempPath())) << QDir::homePath().toStdString();
    WriteExample(dir_.path());
    RunAs("out.thm");
    EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE");
    // Qt's dialog writes its history when it goes: here, not in the user's settings.
    form_.reset();
    EXPECT_TRUE(QFileInfo::exists(config + "/QtProject.conf"));
}

TEST_F(WindowTest, CancelChangesNoFileListOrStatus) {
    WriteExample(dir_.path());
    WriteBytes(Path("Compile.Log"), "an older log\r\n");
    WriteBytes(Path("out.thm"), "an older theme");
    const auto before = Snapshot(dir_.path());

    RunAs("");

    EXPECT_EQ(Snapshot(dir_.path()), before);
    EXPECT_EQ(form_->ListBoxValid->Count(), 0);
    EXPECT_EQ(form_->ListBoxInvalid->Count(), 0);
    EXPECT_TRUE(statuses_.isEmpty());
    EXPECT_EQ(form_->StatusBar->currentMessage(), "");
    EXPECT_EQ(Canonical(QDir::currentPath()), Canonical(dir_.path()));
    EXPECT_TRUE(form_->ButtonStart->isEnabled());
    EXPECT_FALSE(form_->RunInProgress());
}

TEST_F(WindowTest, TypedNameGetsThmOnlyWithoutExtension) {
    WriteExample(dir_.path());
    const struct {
        const char* typed;
        const char* saved;
    } cases[] = {
        {"plain", "plain.thm"},
        {"upper.THM", "upper.THM"},
        {"other.bin", "other.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        RunAs(c.typed);
        EXPECT_EQ(ReadBytes(Path(c.saved)), ExpectedExampleTheme());
    }
    EXPECT_FALSE(QFileInfo::exists(Path("plain")));
    EXPECT_FALSE(QFileInfo::exists(Path("other.bin.thm")));
}

TEST_F(WindowTest, SavingOverAThemeFileAsksNothingAndReplacesIt) {
    WriteExample(dir_.path());
    WriteBytes(Path("out.thm"), std::string(500, 'x'));
    bool asked = false;
    RunAs("out.thm", nullptr, [&asked] {
        // A question would run its own event loop inside the dialog's accept.
        QTimer::singleShot(0, [&asked] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = true;
                box->reject();
            }
        });
    });
    EXPECT_FALSE(asked);
    EXPECT_EQ(ReadBytes(Path("out.thm")), ExpectedExampleTheme());
}

TEST_F(WindowTest, ChosenFolderBecomesWorkingDirectoryForLaterRuns) {
    const QString theme = Path("theme");
    ASSERT_TRUE(QDir().mkpath(theme));
    WriteExample(theme);

    RunAs(theme + "/first");
    EXPECT_EQ(Canonical(QDir::currentPath()), Canonical(theme));
    EXPECT_EQ(ReadBytes(theme + "/first.thm"), ExpectedExampleTheme());
    for (const char* name : {"Compile.Log", "Images.tmp", "Images.Idx"}) {
        EXPECT_TRUE(QFileInfo::exists(theme + "/" + name)) << name;
        EXPECT_FALSE(QFileInfo::exists(Path(name))) << name;
    }

    // The next run opens there, offers the last name, and reads and writes there again.
    QFile::remove(theme + "/Compile.Log");
    SaveDialogSeen seen;
    RunAs("second", &seen);
    EXPECT_EQ(Canonical(seen.directory), Canonical(theme));
    EXPECT_EQ(seen.offeredName, "first.thm");
    EXPECT_EQ(ReadBytes(theme + "/second.thm"), ExpectedExampleTheme());
    EXPECT_TRUE(QFileInfo::exists(theme + "/Compile.Log"));
    EXPECT_FALSE(QFileInfo::exists(Path("second.thm")));
    EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE");
}

TEST_F(WindowTest, SecondRunAppendsToBothLists) {
    WriteExample(dir_.path());
    RunAs("out.thm");
    RunAs("out.thm");

    EXPECT_EQ(Items(form_->ListBoxValid), (QStringList{"Key1=back.bmp", "Key1=back.bmp"}));
    EXPECT_EQ(Items(form_->ListBoxInvalid), (QStringList{"Key2=gone.wav", "Key2=gone.wav"}));
    EXPECT_EQ(statuses_, WholeRunStatuses + WholeRunStatuses);
    EXPECT_EQ(ReadBytes(Path("out.thm")), ExpectedExampleTheme());
}

TEST_F(WindowTest, MissingLineOfAnotherLetterCaseGetsAToolTip) {
    WriteBytes(Path("Theme.Dat"), "A=Back.BMP\r\nB=gone.wav\r\nC=SUB/Pic.gif\r\n");
    WriteBytes(Path("back.bmp"), BackBmp);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("sub"));
    WriteBytes(Path("sub/pic.GIF"), "GIF");
    RunAs("out.thm");

    TListBox* invalid = form_->ListBoxInvalid;
    ASSERT_EQ(Items(invalid), (QStringList{"A=Back.BMP", "B=gone.wav", "C=SUB/Pic.gif"}));
    EXPECT_TRUE(invalid->ItemToolTip(0).contains("\"back.bmp\""));
    EXPECT_TRUE(invalid->ItemToolTip(0).contains("case-sensitive"));
    EXPECT_EQ(invalid->ItemToolTip(1), "");
    EXPECT_TRUE(invalid->ItemToolTip(2).contains("\"sub/pic.GIF\""));
    // The pointer resting on a row finds that row's tip.
    EXPECT_EQ(invalid->RowAt(invalid->ItemRect(2).center().y()), 2);
    EXPECT_EQ(invalid->RowAt(invalid->ItemRect(2).bottom() + invalid->ItemHeight()), -1);
    // The hint changes nothing the run writes.
    EXPECT_EQ(ReadBytes(Path("out.thm")), Le32(8) + Le32(8) + Counted("A=Back.BMP") +
                                              Counted("B=gone.wav") + Counted("C=SUB/Pic.gif"));
}

TEST_F(WindowTest, FailedRunShowsErrorBoxAndWindowStaysUsable) {
    ErrorBoxSeen box;
    RunAs("out.thm", nullptr, [&box] { AnswerErrorBox(&box); });

    EXPECT_EQ(box.title, ApplicationTitle());
    EXPECT_EQ(box.title, "Uitests");
    EXPECT_EQ(box.text, "File not found.");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(statuses_, QStringList{"Finding Image Files"});
    EXPECT_EQ(ReadBytes(Path("Compile.Log")), "");
    EXPECT_FALSE(QFileInfo::exists(Path("out.thm")));
    EXPECT_TRUE(form_->isVisible());
    EXPECT_TRUE(form_->ButtonStart->isEnabled());
    EXPECT_TRUE(form_->ButtonClose->isEnabled());
    EXPECT_FALSE(form_->RunInProgress());

    WriteExample(dir_.path());
    RunAs("out.thm");
    EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE");
    EXPECT_EQ(ReadBytes(Path("out.thm")), ExpectedExampleTheme());
    EXPECT_EQ(Items(form_->ListBoxValid), QStringList{"Key1=back.bmp"});
}

TEST_F(WindowTest, StartAndCloseDuringARunNeitherNestNorDestroy) {
    WriteExample(dir_.path());
    struct {
        bool poked = false;
        bool inRun = false;
        bool startEnabled = true;
        bool closeEnabled = true;
        bool secondDialog = false;
        bool closed = false;
        bool imagesAlive = false;
    } seen;
    TForm1* form = form_.get();
    QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form, [&](const QString& text) {
        if (text != "Finding Image Files" || seen.poked)
            return;
        seen.poked = true;
        // Runs at the run's next hand-back to the event loop.
        QMetaObject::invokeMethod(
            form,
            [&] {
                seen.inRun = form->RunInProgress();
                seen.startEnabled = form->ButtonStart->isEnabled();
                seen.closeEnabled = form->ButtonClose->isEnabled();
                QTimer::singleShot(0, [&] {
                    if (auto* dialog =
                            qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                        seen.secondDialog = true;
                        dialog->reject();
                    }
                });
                QTest::mouseClick(form->ButtonStart, Qt::LeftButton);
                form->ButtonStart->click();
                form->ButtonStartClick();
                QTest::mouseClick(form->ButtonClose, Qt::LeftButton);
                form->ButtonCloseClick();
                form->close();
                seen.closed = !form->isVisible();
                seen.imagesAlive = FoundImages != nullptr;
            },
            Qt::QueuedConnection);
    });

    RunAs("out.thm");

    EXPECT_TRUE(seen.poked);
    EXPECT_TRUE(seen.inRun);
    EXPECT_FALSE(seen.startEnabled);
    EXPECT_FALSE(seen.closeEnabled);
    EXPECT_FALSE(seen.secondDialog);
    EXPECT_FALSE(seen.closed);
    EXPECT_TRUE(seen.imagesAlive);
    EXPECT_EQ(statuses_, WholeRunStatuses);
    EXPECT_EQ(ReadBytes(Path("out.thm")), ExpectedExampleTheme());
    EXPECT_EQ(Items(form->ListBoxValid), QStringList{"Key1=back.bmp"});
    // The held close takes effect once the run is over.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(FoundImages, nullptr);
}

TEST_F(WindowTest, ProgressAppendsLinesInOrderAsSingleByteText) {
    TFormProgress progress(*form_);
    progress.AddConverted("Z=z.bmp");
    progress.AddConverted("A=a.bmp");
    progress.AddNotFound(std::string("K=caf\xE9\0.wav", 11));
    progress.SetStatus("7 Files remaining to Merge ");

    EXPECT_EQ(Items(form_->ListBoxValid), (QStringList{"Z=z.bmp", "A=a.bmp"}));
    EXPECT_EQ(Items(form_->ListBoxInvalid),
              QStringList{QString::fromUtf8("K=caf\u00E9") + QChar(0) + ".wav"});
    EXPECT_EQ(form_->StatusBar->currentMessage(), "7 Files remaining to Merge ");
}

TEST_F(WindowTest, ProgressChangesTextsAtOnceAndPaintsThemWithTheFrame) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    QWidget* controls[] = {form_->StatusBar, form_->ListBoxInvalid, form_->ListBoxValid};
    TFormProgress progress(*form_);
    // Each control's first change is painted at once; changes within the next frame wait.
    progress.SetStatus("2 Files remaining to Merge ");
    progress.AddNotFound("B=b.wav");
    progress.AddConverted("A=a.bmp");
    QElapsedTimer sincePaint;
    sincePaint.start();
    progress.SetStatus("1 Files remaining to Merge ");
    progress.AddNotFound("D=d.wav");
    progress.AddConverted("C=c.bmp");
    const bool withinFrame = sincePaint.elapsed() < 16;

    EXPECT_EQ(statuses_,
              (QStringList{"2 Files remaining to Merge ", "1 Files remaining to Merge "}));
    EXPECT_EQ(form_->StatusBar->currentMessage(), "1 Files remaining to Merge ");
    EXPECT_EQ(Items(form_->ListBoxValid), (QStringList{"A=a.bmp", "C=c.bmp"}));
    EXPECT_EQ(Items(form_->ListBoxInvalid), (QStringList{"B=b.wav", "D=d.wav"}));
    if (withinFrame) {
        for (QWidget* control : controls)
            EXPECT_FALSE(control->updatesEnabled()) << control->objectName().toStdString();
        // The frame's end paints each control with what it holds by then, with no hand-back.
        PaintCount status(form_->StatusBar);
        PaintCount invalid(form_->ListBoxInvalid->viewport());
        PaintCount valid(form_->ListBoxValid->viewport());
        for (const PaintCount* count : {&status, &invalid, &valid})
            EXPECT_TRUE(QTest::qWaitFor([count] { return count->paints > 0; }, 1000));
    }
    for (QWidget* control : controls)
        EXPECT_TRUE(QTest::qWaitFor([control] { return control->updatesEnabled(); }, 1000))
            << control->objectName().toStdString();

    // A run's end needs no frame.
    progress.AddConverted("E=e.bmp");
    progress.AddConverted("F=f.bmp");
    progress.EndRun();
    for (QWidget* control : controls)
        EXPECT_TRUE(control->updatesEnabled()) << control->objectName().toStdString();
}

TEST_F(WindowTest, CloseButtonClosesAndDestroysFoundImages) {
    ASSERT_NE(FoundImages, nullptr);
    QTest::mouseClick(form_->ButtonClose, Qt::LeftButton);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(FoundImages, nullptr);
}

// Positions and sizes of the controls, in pixels for text height 13.
const struct {
    const char* name;
    QRect rect;
} DesignedControls[] = {
    {"Label2", {8, 40, 274, 13}},         {"Label4", {104, 56, 158, 13}},
    {"ListBoxInvalid", {8, 72, 289, 97}}, {"Label3", {8, 184, 86, 13}},
    {"ListBoxValid", {8, 200, 289, 97}},  {"ButtonStart", {16, 304, 75, 25}},
    {"ButtonClose", {216, 304, 75, 25}},
};

QRect Times(const QRect& rect, int factor) {
    return QRect(rect.topLeft() * factor, rect.size() * factor);
}

// A label grows to the right to show its whole text; everything else is exactly as designed.
void ExpectPlaced(const QWidget* widget, const QRect& designed) {
    const QString name = widget->objectName();
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        EXPECT_EQ(label->pos(), designed.topLeft()) << name.toStdString();
        EXPECT_EQ(label->height(), designed.height()) << name.toStdString();
        EXPECT_GE(label->width(), designed.width()) << name.toStdString();
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << name.toStdString();
    } else {
        EXPECT_EQ(widget->geometry(), designed) << name.toStdString();
    }
}

TEST_F(WindowTest, ControlsTakeTheirDesignedPlacesTextsAndLooks) {
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    if (FormTextHeight(dpi) != 13)
        GTEST_SKIP() << "screen is not at 96 dpi";
    for (const auto& control : DesignedControls) {
        auto* widget = form_->findChild<QWidget*>(control.name);
        ASSERT_NE(widget, nullptr) << control.name;
        ExpectPlaced(widget, control.rect);
        EXPECT_EQ(QFontInfo(widget->font()).pixelSize(), 11) << control.name;
    }
    EXPECT_EQ(form_->windowTitle(), "Compile Theme File");
    EXPECT_EQ(form_->pos(), QPoint(200, 108));
    EXPECT_EQ(form_->size(), QSize(303, 360));
    EXPECT_EQ(form_->StatusBar->geometry(), QRect(0, 341, 303, 19));
    EXPECT_TRUE(form_->StatusBar->isSizeGripEnabled());
    EXPECT_EQ(form_->StatusBar->currentMessage(), "");

    EXPECT_EQ(form_->Label2->text(), "Images Not Found - These will not be in the .Thm file, they");
    EXPECT_EQ(form_->Label4->text(), "will be loaded from disk at runtime");
    EXPECT_EQ(form_->Label3->text(), "Images Converted");
    EXPECT_EQ(form_->ButtonStart->text(), "Start");
    EXPECT_EQ(form_->ButtonClose->text(), "Close");

    const QPalette system = QApplication::palette();
    for (QLabel* label : {form_->Label2, form_->Label3, form_->Label4})
        EXPECT_EQ(label->palette().color(QPalette::WindowText), Qt::white);
    EXPECT_EQ(form_->Label2->parentWidget()->palette().color(QPalette::Window), Qt::black);
    EXPECT_TRUE(form_->Label2->parentWidget()->autoFillBackground());
    for (TListBox* list : {form_->ListBoxInvalid, form_->ListBoxValid}) {
        EXPECT_EQ(list->palette().color(QPalette::Base), Qt::black);
        EXPECT_EQ(list->palette().color(QPalette::Text), Qt::white);
        EXPECT_EQ(list->frameShadow(), QFrame::Plain);
        EXPECT_EQ(list->ItemHeight(), 13);
    }
    for (QPushButton* button : {form_->ButtonStart, form_->ButtonClose}) {
        EXPECT_EQ(button->palette().color(QPalette::Button), system.color(QPalette::Button));
        EXPECT_EQ(button->palette().color(QPalette::ButtonText),
                  system.color(QPalette::ButtonText));
    }
    EXPECT_EQ(form_->StatusBar->palette().color(QPalette::Window), system.color(QPalette::Window));
    EXPECT_EQ(form_->StatusBar->palette().color(QPalette::WindowText),
              system.color(QPalette::WindowText));
}

TEST_F(WindowTest, StartHasFocusAndTabGoesStartCloseInvalidValid) {
    QApplication::setActiveWindow(form_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    EXPECT_EQ(QApplication::focusWidget(), form_->ButtonStart);
    const QWidget* order[] = {form_->ButtonClose, form_->ListBoxInvalid, form_->ListBoxValid,
                              form_->ButtonStart};
    for (const QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(WindowTest, ResizingKeepsPlacesAndScrollsWhenSmaller) {
    auto* scroller = form_->findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    const QRect start = form_->ButtonStart->geometry();

    form_->resize(150, 120);
    QCoreApplication::processEvents();
    EXPECT_TRUE(scroller->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scroller->verticalScrollBar()->isVisible());
    EXPECT_EQ(form_->ButtonStart->geometry(), start);
    EXPECT_EQ(form_->StatusBar->geometry().bottom(), form_->height() - 1);
    EXPECT_EQ(form_->StatusBar->width(), 150);
    EXPECT_FALSE(scroller->geometry().intersects(form_->StatusBar->geometry()));

    form_->resize(600, 500);
    QCoreApplication::processEvents();
    EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
    EXPECT_EQ(form_->ButtonStart->geometry(), start);
    EXPECT_EQ(form_->StatusBar->geometry().bottom(), 499);
    EXPECT_EQ(form_->StatusBar->width(), 600);
}

TEST_F(WindowTest, LargerTextHeightScalesEveryPlaceAndSize) {
    form_->PlaceControls(26);
    QCoreApplication::processEvents();
    for (const auto& control : DesignedControls)
        ExpectPlaced(form_->findChild<QWidget*>(control.name), Times(control.rect, 2));
    EXPECT_EQ(form_->size(), QSize(606, 720));
    EXPECT_EQ(form_->StatusBar->geometry(), QRect(0, 682, 606, 38));
    EXPECT_EQ(form_->ListBoxValid->ItemHeight(), 26);
}

TEST(FormMetrics, TextHeightAndFontFollowTheScreen) {
    const struct {
        qreal dpi;
        int textHeight;
        int pixelSize;
    } cases[] = {{96, 13, 11}, {120, 16, 13}, {144, 20, 16}, {192, 26, 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(FormTextHeight(c.dpi), c.textHeight);
        const QFont font = FormFont(c.dpi);
        EXPECT_EQ(font.pixelSize(), c.pixelSize);
        EXPECT_FALSE(font.bold());
        EXPECT_FALSE(font.italic());
    }
    const QFontInfo face(FormFont(96));
    if (!QFontDatabase::families().contains("MS Sans Serif")) {
        EXPECT_EQ(face.styleHint(), QFont::SansSerif);
    }
    EXPECT_EQ(face.pixelSize(), 11);
}

TEST(ApplicationTitle, FileNameCutAtFirstFullStopAndLowerCasedAfterFirstLetter) {
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"/usr/bin/ThemeCompiler", "Themecompiler"},
        {"THEMECOMPILER.EXE", "Themecompiler"},
        {"/opt/my.tools/Theme.Compiler.bin", "Theme"},
        {"themecompiler", "themecompiler"},
        {"/x/.hidden", ""},
        {"A", "A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationTitleOf(c.path), c.title) << c.path;
    EXPECT_EQ(ApplicationTitleOf(THEMECOMPILER_PATH), "Themecompiler");
    EXPECT_EQ(ApplicationTitle(), ApplicationTitleOf(QCoreApplication::arguments().first()));
}

TEST(ApplicationTitle, DesktopFileNameIsThatOfTheInstalledEntry) {
    const QString before = QGuiApplication::desktopFileName();
    SetUpApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), ApplicationTitle());
    const QString entry = QGuiApplication::desktopFileName();
    EXPECT_EQ(entry, "themecompiler");
    EXPECT_TRUE(QFileInfo::exists(QString(DESKTOP_ENTRY_DIR) + "/" + entry + ".desktop"))
        << DESKTOP_ENTRY_DIR;
    QGuiApplication::setDesktopFileName(before);
}

// The program without a display: what it prints and how it ends, by its arguments.
TEST(ProgramArguments, AnsweredWithoutADisplay) {
    const QString usage = "Usage: ThemeCompiler";
    const QString version = QString("ThemeCompiler %1\n").arg(kThemeCompilerVersion);
    const struct {
        QStringList arguments;
        int exitCode;
        QString out; // what stdout starts with
        QString err; // what stderr contains
    } cases[] = {
        {{"--help"}, 0, usage, {}},
        {{"-h"}, 0, usage, {}},
        {{"--version"}, 0, version, {}},
        {{"--version", "--help"}, 0, usage, {}},
        {{"-platform", "offscreen", "--help"}, 0, usage, {}},
        {{"-style=fusion", "--reverse", "--version"}, 0, version, {}},
        {{"--bogus"}, 2, {}, "unknown option '--bogus'\n" + usage},
        {{"--help", "-x"}, 2, {}, "unknown option '-x'"},
        {{"theme.thm"}, 2, {}, "unexpected argument 'theme.thm'"},
        {{"-platform"}, 2, {}, "needs a value"},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(THEMECOMPILER_PATH, c.arguments);
        ASSERT_TRUE(program.waitForFinished(10000));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode);
        EXPECT_TRUE(c.out.isEmpty() ? out.isEmpty() : out.startsWith(c.out)) << out.toStdString();
        EXPECT_TRUE(c.err.isEmpty() ? err.isEmpty() : err.contains(c.err)) << err.toStdString();
    }
}

TEST(ErrorBoxText, FullStopOnlyAfterACharacterAboveIt) {
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"File not found", "File not found."},
        {"I/O error 5", "I/O error 5."},
        {"Unable to insert a line", "Unable to insert a line."},
        {"ends with a stop.", "ends with a stop."},
        {"ends with a dash-", "ends with a dash-"},
        {"ends with a bang!", "ends with a bang!"},
        {"ends with a slash/", "ends with a slash/."},
        {"", ""},
        {"caf\xE9", "caf\u00E9."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(c.text), QString::fromUtf8(c.shown)) << c.text;
}

} // namespace
