// SPDX-License-Identifier: MIT
// The window through its real controls and its real save dialog: runs, dialogs, errors, close.
#include "CompileUnit.h"
#include "AddressSpaceBound.h"
#include "TestSupport.h"
#include "UiDriver.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::Counted;

// The names the save dialog shows in its folder now (it reads the folder in the background).
QStringList ShownNames(const QFileDialog* dialog) {
    // Counts only the rows the file model has loaded so far, so the list grows while the
    // background read goes on. Rows the dialog's list view hides are left out; with no view found,
    // every row counts. The sort makes comparisons independent of load order.
    QStringList shown;
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (!model)
        return {QStringLiteral("<no listing>")};
    const QModelIndex folder = model->index(dialog->directory().absolutePath());
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    for (int row = 0; row < model->rowCount(folder); ++row)
        if (!view || !view->isRowHidden(row))
            shown << model->fileName(model->index(row, 0, folder));
    shown.sort();
    return shown;
}

// One complete run on the example folder, checking the window's lists, status history, painting
// state and the theme file, then the save dialog's settings as it first opened.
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
    // The size pins the whole layout: 97 bytes for the example's one found image, its index entry
    // and its definition lines, before the byte-for-byte comparison.
    const std::string theme = ReadBytes(Path("out.thm"));
    EXPECT_EQ(theme.size(), 97u);
    EXPECT_EQ(theme, ExpectedExampleTheme());
    // The image list must still exist while the window is open, and it is empty again once the run
    // has finished.
    ASSERT_NE(FoundImages, nullptr);
    EXPECT_TRUE(FoundImages->empty());

    // The dialog as it first opened.
    EXPECT_EQ(Canonical(seen.directory), Canonical(dir_.path()));
    // On a first run no name is offered; later runs offer the last one (see
    // ChosenFolderBecomesWorkingDirectoryForLaterRuns).
    EXPECT_EQ(seen.offeredName, "");
    EXPECT_EQ(seen.nameFilters, QStringList{"Brenvallo Theme Files (*.THM)"});
    EXPECT_EQ(seen.defaultSuffix, "thm");
    // Overwriting asks nothing; SavingOverAThemeFileAsksNothingAndReplacesIt checks that no
    // question box shows up.
    EXPECT_FALSE(seen.confirmsOverwrite);
    // Qt's own, which lists theme files of any letter case.
    EXPECT_FALSE(seen.nativeDialog);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
}

// Copies the shipped examples into the test folder, runs on the copy, and rebuilds the expected
// theme by hand from the media files and Theme.Dat.
TEST_F(WindowTest, ShippedExampleCompilesWithFoundAndMissingMedia) {
    const QDir examples(EXAMPLES_DIR);
    for (const QString& name : examples.entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(examples.filePath(name), Path(name))) << name.toStdString();
    // Taken before the run so the final check can show that the shipped folder itself was left
    // unchanged.
    const auto before = Snapshot(examples.path());
    // A name without an extension, so the file is written as Example.thm.
    RunAs("Example");

    const QStringList found = {"Background=back.bmp", "Button=button.gif", "Click=click.wav"};
    EXPECT_EQ(Items(form_->ListBoxValid), found);
    EXPECT_EQ(Items(form_->ListBoxInvalid), (QStringList{"Intro=intro.wav", "Logo=logo.jpg"}));
    EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE");

    // Builds the images part, as each found file's Le32 length followed by its bytes, in list
    // order. It also builds the index part, as each found line plus a comma in Counted form,
    // followed by the Le32 offset of that image's length word from the start of the file. With a
    // first image of 100 bytes, its entry holds 8 and the next holds 8 + 4 + 100 = 112.
    std::string images, index;
    for (const QString& line : found) {
        const std::string media = ReadBytes(Path(line.section('=', 1)));
        index +=
            Counted(line.toStdString() + ",") + Le32(static_cast<std::uint32_t>(8 + images.size()));
        images += Le32(static_cast<std::uint32_t>(media.size())) + media;
    }
    // The definition part is each CR LF line of Theme.Dat in Counted form, without its line end.
    std::string theme;
    const std::string definition = ReadBytes(Path("Theme.Dat"));
    for (qsizetype start = 0; start < qsizetype(definition.size());) {
        const auto end = definition.find("\r\n", start);
        theme += Counted(definition.substr(start, end - start));
        start = end + 2;
    }
    // The header is two words: where the index starts (8 header bytes plus the images) and where
    // the definitions start (index start plus index size).
    const auto indexStart = static_cast<std::uint32_t>(8 + images.size());
    EXPECT_EQ(ReadBytes(Path("Example.thm")),
              Le32(indexStart) + Le32(static_cast<std::uint32_t>(indexStart + index.size())) +
                  images + index + theme);
    // The run worked on the copy only.
    EXPECT_EQ(Snapshot(examples.path()), before);
}

// Only names that end in .THM in any letter case should be listed. d.txt, e.thm.bak and the bare
// name THM must stay out.
TEST_F(WindowTest, DialogTakesTheSystemTitleAndListsThemeFilesOfAnyCase) {
    for (const char* name : {"a.THM", "b.thm", "c.Thm", "d.txt", "e.thm.bak", "THM"})
        WriteBytes(Path(name), "x");
    QString title;
    QStringList filters;
    QString typeShown;
    QStringList listed;
    WhenModal("QFileDialog", [&](QWidget* widget) {
        auto* dialog = static_cast<QFileDialog*>(widget);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        typeShown = types ? types->currentText() : QStringLiteral("<no file types>");
        // The folder is read in the background; give a wrongly listed file time to show.
        (void)QTest::qWaitFor([&] { return ShownNames(dialog).size() >= 3; }, 3000);
        QTest::qWait(100);
        listed = ShownNames(dialog);
        dialog->reject();
    });
    QTest::mouseClick(form_->ButtonStart, Qt::LeftButton);

    // A plain save-mode QFileDialog carries the system's default title, so an equal title shows
    // that the window sets no title of its own.
    QFileDialog plain;
    plain.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_EQ(title, plain.windowTitle());
    EXPECT_EQ(filters, QStringList{"Brenvallo Theme Files (*.THM)"});
    // The description alone, as designed; the pattern still applies.
    EXPECT_EQ(typeShown, "Brenvallo Theme Files");
    EXPECT_EQ(listed, (QStringList{"a.THM", "b.thm", "c.Thm"}));
}

// Hidden, the dialog leaves its folder alone: a run creates its files there, and each change would
// have the dialog read the whole folder again within one of the run's hand-backs. Opened, it shows
// the folder as it is then, and follows it while it is up.
TEST_F(WindowTest, DialogReadsItsFolderOnlyWhileShown) {
    // First opening: the dialog must list the folder's one theme file.
    WriteBytes(Path("a.thm"), "x");
    QStringList first;
    WhenModal("QFileDialog", [&](QWidget* widget) {
        auto* dialog = static_cast<QFileDialog*>(widget);
        (void)QTest::qWaitFor([&] { return ShownNames(dialog).contains("a.thm"); }, 3000);
        first = ShownNames(dialog);
        dialog->reject();
    });
    QTest::mouseClick(form_->ButtonStart, Qt::LeftButton);
    EXPECT_EQ(first, QStringList{"a.thm"});

    // The form keeps its save dialog between runs, so its file model can be watched while the
    // dialog is hidden.
    auto* model = form_->SaveDialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    int readsWhileHidden = 0;
    // Every directoryLoaded while hidden means the folder was read again. Using form_ as context
    // ends the connection with the form.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, form_.get(),
                     [&readsWhileHidden] { ++readsWhileHidden; });
    // Removes, adds and creates a non-theme file, each a change that a watching model would react
    // to.
    ASSERT_TRUE(QFile::remove(Path("a.thm")));
    WriteBytes(Path("b.thm"), "x");
    WriteBytes(Path("Images.tmp"), "x");
    // Long enough for a dialog that follows its folder to have read it again.
    QTest::qWait(500);
    EXPECT_EQ(readsWhileHidden, 0);

    QStringList reopened;
    QStringList followed;
    WhenModal("QFileDialog", [&](QWidget* widget) {
        auto* dialog = static_cast<QFileDialog*>(widget);
        // a.thm is gone and Images.tmp does not match the filter, so only b.thm may show on
        // reopening.
        const QStringList expected{"b.thm"};
        (void)QTest::qWaitFor([&] { return ShownNames(dialog) == expected; }, 3000);
        reopened = ShownNames(dialog);
        // Created while the dialog is up, so it must appear without reopening.
        WriteBytes(Path("c.thm"), "x");
        (void)QTest::qWaitFor([&] { return ShownNames(dialog).contains("c.thm"); }, 3000);
        followed = ShownNames(dialog);
        dialog->reject();
    });
    QTest::mouseClick(form_->ButtonStart, Qt::LeftButton);
    EXPECT_EQ(reopened, QStringList{"b.thm"});
    EXPECT_EQ(followed, (QStringList{"b.thm", "c.thm"}));
}

TEST_F(WindowTest, EnterOnAFocusedButtonPressesIt) {
    // Main-keyboard Return with no modifier, and keypad Enter with the KeypadModifier that real
    // keypad events carry.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}};
    // Key events reach the focused button only while the window is active.
    QApplication::setActiveWindow(form_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    for (const auto& key : keys) {
        SCOPED_TRACE(key.key);
        SaveDialogSeen seen;
        // Answered with an empty name for each key. defaultSuffix is filled only once the dialog
        // has actually opened, which is what the wait below detects.
        AnswerSaveDialog("", &seen);
        form_->ButtonStart->setFocus();
        QTest::keyClick(form_->ButtonStart, key.key, key.modifiers);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.defaultSuffix.isEmpty(); }, 3000));
        EXPECT_EQ(seen.defaultSuffix, "thm");
    }
    // Another modifier leaves Enter alone.
    bool opened = false;
    // Records any dialog that does open, so Ctrl+Return can be shown not to open one.
    WhenModal(
        "QFileDialog",
        [&opened](QWidget* dialog) {
            opened = true;
            static_cast<QFileDialog*>(dialog)->reject();
        },
        30);
    QTest::keyClick(form_->ButtonStart, Qt::Key_Return, Qt::ControlModifier);
    // Gives a wrongly opened dialog 400 ms to appear before checking.
    QTest::qWait(400);
    EXPECT_FALSE(opened);

    // Keypad Enter on Close must close the window and release the image list, just as a click
    // does.
    form_->ButtonClose->setFocus();
    QTest::keyClick(form_->ButtonClose, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form_->isVisible(); }, 3000));
    EXPECT_EQ(FoundImages, nullptr);
}

// Every entry under `folder`, each file with its bytes.
std::map<QString, std::string> TreeOf(const QString& folder) {
    // Lists every entry under the folder, recursively, including hidden and system ones. Folders
    // map to a "(folder)" marker and files to their bytes, keyed by full path, so two trees
    // compare equal only if nothing was added, removed or changed.
    std::map<QString, std::string> tree;
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        tree[path] = entries.fileInfo().isDir() ? "(folder)" : ReadBytes(path);
    }
    return tree;
}

// The window keeps no settings: its save dialog, opened and cancelled, then confirmed, and gone
// with the window, leaves the home (the tests' own, with every XDG folder in it) as it was.
TEST_F(WindowTest, SaveDialogLeavesNothingInTheHome) {
    // Preconditions: the config location is XDG_CONFIG_HOME, inside a home that lies under the
    // temp folder, so the tree below is the tests' own home and not a real one.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    EXPECT_EQ(config, qEnvironmentVariable("XDG_CONFIG_HOME"));
    EXPECT_TRUE(config.startsWith(QDir::homePath())) << config.toStdString();
    EXPECT_TRUE(QDir::homePath().startsWith(QDir::tempPath())) << QDir::homePath().toStdString();
    const auto before = TreeOf(QDir::homePath());
    WriteExample(dir_.path());
    SaveDialogSeen cancelled;
    // Cancelled first, then confirmed, so both ways out of the dialog are covered before the home
    // is compared.
    RunAs("", &cancelled);
    EXPECT_FALSE(cancelled.directory.isEmpty());
    RunAs("out.thm");
    EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE");
    // Qt's dialog writes its settings when it goes.
    form_.reset();
    EXPECT_EQ(TreeOf(QDir::homePath()), before);
}

TEST_F(WindowTest, CancelChangesNoFileListOrStatus) {
    WriteExample(dir_.path());
    // Older files are written first so the snapshot can show that a cancel neither creates,
    // truncates nor rewrites anything.
    WriteBytes(Path("Compile.Log"), "an older log\r\n");
    WriteBytes(Path("out.thm"), "an older theme");
    const auto before = Snapshot(dir_.path());

    RunAs("");

    EXPECT_EQ(Snapshot(dir_.path()), before);
    EXPECT_EQ(form_->ListBoxValid->Count(), 0);
    EXPECT_EQ(form_->ListBoxInvalid->Count(), 0);
    EXPECT_TRUE(statuses_.isEmpty());
    EXPECT_EQ(form_->StatusBar->currentMessage(), "");
    // A cancel leaves the working directory where it was.
    EXPECT_EQ(Canonical(QDir::currentPath()), Canonical(dir_.path()));
    EXPECT_TRUE(form_->ButtonStart->isEnabled());
    // Start opens its dialog again.
    SaveDialogSeen again;
    RunAs("", &again);
    EXPECT_EQ(Canonical(again.directory), Canonical(dir_.path()));
}

TEST_F(WindowTest, TypedNameGetsThmOnlyWithoutExtension) {
    WriteExample(dir_.path());
    // A name without an extension gains .thm. A name that already has one keeps it, whether it is
    // .THM in capitals or an unrelated one like .bin.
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
    // The file is written under the final name only, with no extra file under the typed name or
    // the doubled one.
    EXPECT_FALSE(QFileInfo::exists(Path("plain")));
    EXPECT_FALSE(QFileInfo::exists(Path("other.bin.thm")));
}

TEST_F(WindowTest, SavingOverAThemeFileAsksNothingAndReplacesIt) {
    WriteExample(dir_.path());
    // 500 bytes, more than the 97-byte theme, so equality afterwards shows the file was truncated
    // and replaced, not written over in place.
    WriteBytes(Path("out.thm"), std::string(500, 'x'));
    bool asked = false;
    // The callback arms a zero-delay timer, which fires inside the modal loop of any question box.
    // It records the box and rejects it, so the test cannot hang on an unexpected box.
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
    // A subfolder holds the definitions, so the run's choice of folder can be told apart from the
    // test folder.
    const QString theme = Path("theme");
    ASSERT_TRUE(QDir().mkpath(theme));
    WriteExample(theme);

    RunAs(theme + "/first");
    EXPECT_EQ(Canonical(QDir::currentPath()), Canonical(theme));
    EXPECT_EQ(ReadBytes(theme + "/first.thm"), ExpectedExampleTheme());
    // The log and temporary files of the run are made in the chosen folder and none in the test
    // folder.
    for (const char* name : {"Compile.Log", "Images.tmp", "Images.Idx"}) {
        EXPECT_TRUE(QFileInfo::exists(theme + "/" + name)) << name;
        EXPECT_FALSE(QFileInfo::exists(Path(name))) << name;
    }

    // The next run opens there, offers the last name, and reads and writes there again.
    QFile::remove(theme + "/Compile.Log");
    SaveDialogSeen seen;
    // A bare name with no folder, so it can only land in the chosen folder if the working
    // directory moved there.
    RunAs("second", &seen);
    EXPECT_EQ(Canonical(seen.directory), Canonical(theme));
    EXPECT_EQ(seen.offeredName, "first.thm");
    EXPECT_EQ(ReadBytes(theme + "/second.thm"), ExpectedExampleTheme());
    EXPECT_TRUE(QFileInfo::exists(theme + "/Compile.Log"));
    EXPECT_FALSE(QFileInfo::exists(Path("second.thm")));
    EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE");
}

TEST_F(WindowTest, SecondRunAppendsToBothLists) {
    // Run twice into the same file: both lists grow and the status history doubles, while the
    // theme file holds a single copy.
    WriteExample(dir_.path());
    RunAs("out.thm");
    RunAs("out.thm");

    EXPECT_EQ(Items(form_->ListBoxValid), (QStringList{"Key1=back.bmp", "Key1=back.bmp"}));
    EXPECT_EQ(Items(form_->ListBoxInvalid), (QStringList{"Key2=gone.wav", "Key2=gone.wav"}));
    EXPECT_EQ(statuses_, WholeRunStatuses + WholeRunStatuses);
    EXPECT_EQ(ReadBytes(Path("out.thm")), ExpectedExampleTheme());
}

TEST_F(WindowTest, MissingLineOfAnotherLetterCaseGetsAToolTip) {
    // D is too long for any path, but E's pattern can name a short file.
    const std::string tooLong = "D=SUB/" + std::string(PATH_MAX, 'p') + ".gif";
    const std::string pattern = "E=SUB/" + std::string(PATH_MAX, '*') + ".gif";
    WriteBytes(Path("Theme.Dat"), "A=Back.BMP\r\nB=gone.wav\r\nC=SUB/Pic.gif\r\n" + tooLong +
                                      "\r\n" + pattern + "\r\n");
    // Only back.bmp and sub/pic.GIF exist. Each Theme.Dat name differs from them in letter case
    // only, or names nothing.
    WriteBytes(Path("back.bmp"), BackBmp);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("sub"));
    WriteBytes(Path("sub/pic.GIF"), "GIF");
    RunAs("out.thm");

    TListBox* invalid = form_->ListBoxInvalid;
    ASSERT_EQ(Items(invalid),
              (QStringList{"A=Back.BMP", "B=gone.wav", "C=SUB/Pic.gif",
                           QString::fromStdString(tooLong), QString::fromStdString(pattern)}));
    // Row 0 gets a tip naming the real file in quotes and mentioning case sensitivity. Row 1 has
    // no file under any case, so its tip is empty. Row 2 differs in both folder and file case. Row
    // 3 has no match at all.
    EXPECT_TRUE(invalid->ItemToolTip(0).contains("\"back.bmp\""));
    EXPECT_TRUE(invalid->ItemToolTip(0).contains("case-sensitive"));
    EXPECT_EQ(invalid->ItemToolTip(1), "");
    EXPECT_TRUE(invalid->ItemToolTip(2).contains("\"sub/pic.GIF\""));
    EXPECT_EQ(invalid->ItemToolTip(3), "");
    EXPECT_TRUE(invalid->ItemToolTip(4).contains("\"sub/pic.GIF\""));
    // The pointer resting on a row finds that row's tip.
    EXPECT_EQ(invalid->RowAt(invalid->ItemRect(2).center().y()), 2);
    EXPECT_EQ(invalid->RowAt(invalid->ItemRect(4).bottom() + invalid->ItemHeight()), -1);
    // The hint changes nothing the run writes.
    EXPECT_EQ(ReadBytes(Path("out.thm")), Le32(8) + Le32(8) + Counted("A=Back.BMP") +
                                              Counted("B=gone.wav") + Counted("C=SUB/Pic.gif") +
                                              Counted(tooLong) + Counted(pattern));
}

// The tooltip of a pattern of 32 MiB is worked out without a copy of its line, in ASCII or in
// UTF-8; a line in Latin-1, which the list holds decoded, keeps its own bytes for it.
TEST_F(WindowTest, ToolTipOfAVeryLongPatternMakesNoCopyOfItsLine) {
    // Skipped under the address sanitizer, whose shadow memory could not fit the address-space
    // bound used below.
    SKIP_UNDER_ADDRESS_SANITIZER();
    // 32 << 20 stars is 33,554,432 bytes per pattern line.
    const std::string stars(32 << 20, '*');
    // The same pattern behind an ASCII key and behind a UTF-8 key, then a short line whose key
    // byte is Latin-1.
    const std::vector<std::string> lines = {"E=SUB/" + stars + ".gif",
                                            "\xc3\x89=SUB/" + stars + ".gif", "\xc9=SUB/PIC.gif"};
    std::string definitions;
    for (const std::string& line : lines)
        definitions += line + "\r\n";
    WriteBytes(Path("Theme.Dat"), definitions);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("sub"));
    WriteBytes(Path("sub/pic.GIF"), "GIF");
    RunAs("out.thm");

    TListBox* invalid = form_->ListBoxInvalid;
    // All three lines must be listed as missing, since none names an existing file in its own
    // letter case.
    ASSERT_EQ(invalid->Count(), static_cast<int>(lines.size()));
    for (int row = 0; row < invalid->Count(); ++row) {
        QString tip;
        bool bound = false;
        {
            // Each tip is computed inside an 8 << 20 (8 MiB) bound, a quarter of one line's 32 MiB
            // of stars, so a copy of the line could not fit. The scope ends before the assertions
            // so the bound never outlives the call.
            const testsupport::AddressSpaceBound bounded(8 << 20);
            bound = bounded.Bound();
            tip = invalid->ItemToolTip(row);
        }
        // Without a bound in place, the check below would prove nothing about copies.
        ASSERT_TRUE(bound);
        EXPECT_TRUE(tip.contains("\"sub/pic.GIF\"")) << row << ": " << tip.toStdString();
    }
}

// A tooltip is worked out when asked for, from the folder of the run that listed its line: not
// from wherever the working directory has moved since.
TEST_F(WindowTest, ToolTipsLookInTheFolderOfTheRunThatListedTheLine) {
    // The first run lists A in the test folder, where back.bmp exists. The second run, in second/,
    // lists B (pic.gif is there) and A again (no back.bmp there).
    WriteBytes(Path("Theme.Dat"), "A=Back.BMP\r\n");
    WriteBytes(Path("back.bmp"), BackBmp);
    RunAs("out.thm");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("second"));
    WriteBytes(Path("second/Theme.Dat"), "B=Pic.GIF\r\nA=Back.BMP\r\n");
    WriteBytes(Path("second/pic.gif"), "GIF");
    RunAs(Path("second/out.thm"));

    TListBox* invalid = form_->ListBoxInvalid;
    ASSERT_EQ(Items(invalid), (QStringList{"A=Back.BMP", "B=Pic.GIF", "A=Back.BMP"}));
    const QString saved = QDir::currentPath();
    // The tips are asked for from the run's own directory and from the root. Equal results show
    // that each tip is tied to its run's folder, not the current one.
    for (const QString& cwd : {saved, QStringLiteral("/")}) {
        ASSERT_TRUE(QDir::setCurrent(cwd));
        EXPECT_TRUE(invalid->ItemToolTip(0).contains("\"back.bmp\"")) << cwd.toStdString();
        EXPECT_TRUE(invalid->ItemToolTip(1).contains("\"pic.gif\"")) << cwd.toStdString();
        // The second folder has no back.bmp.
        EXPECT_EQ(invalid->ItemToolTip(2), "") << cwd.toStdString();
    }
    // Restores the working directory for the fixture's relative paths.
    ASSERT_TRUE(QDir::setCurrent(saved));
}

TEST_F(WindowTest, FailedRunShowsErrorBoxAndWindowStaysUsable) {
    // No Theme.Dat exists yet, so the run fails at its first step and shows the error box.
    ErrorBoxSeen box;
    RunAs("out.thm", nullptr, [&box] { AnswerErrorBox(&box); });

    EXPECT_EQ(box.title, ApplicationTitle());
    EXPECT_EQ(box.title, "Uitests");
    EXPECT_EQ(box.text, "File not found.");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    // The status history stops at the first step.
    EXPECT_EQ(statuses_, QStringList{"Finding Image Files"});
    // The log is created, and left empty, before the failure.
    EXPECT_EQ(ReadBytes(Path("Compile.Log")), "");
    EXPECT_FALSE(QFileInfo::exists(Path("out.thm")));
    EXPECT_TRUE(form_->isVisible());
    EXPECT_TRUE(form_->ButtonStart->isEnabled());
    EXPECT_TRUE(form_->ButtonClose->isEnabled());
    // The pointer and both buttons must be back to normal after the failure, before the second run
    // proves the window still works.
    EXPECT_EQ(form_->cursor().shape(), Qt::ArrowCursor);

    WriteExample(dir_.path());
    RunAs("out.thm");
    EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE");
    EXPECT_EQ(ReadBytes(Path("out.thm")), ExpectedExampleTheme());
    EXPECT_EQ(Items(form_->ListBoxValid), QStringList{"Key1=back.bmp"});
}

TEST_F(WindowTest, StartAndCloseDuringARunNeitherNestNorDestroy) {
    WriteExample(dir_.path());
    // Flags set from inside a running compile and checked after it returns.
    struct {
        bool poked = false;
        bool busy = false;
        bool startEnabled = true;
        bool closeEnabled = true;
        bool secondDialog = false;
        bool closed = false;
        bool imagesAlive = false;
    } seen;
    TForm1* form = form_.get();
    // Hooks the first "Finding Image Files" status only. The poked flag keeps later statuses from
    // queuing the pokes again.
    QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form, [&](const QString& text) {
        if (text != "Finding Image Files" || seen.poked)
            return;
        seen.poked = true;
        // Runs at the run's next hand-back to the event loop.
        QMetaObject::invokeMethod(
            form,
            [&] {
                seen.busy = form->cursor().shape() == Qt::BusyCursor;
                seen.startEnabled = form->ButtonStart->isEnabled();
                seen.closeEnabled = form->ButtonClose->isEnabled();
                // A zero-delay timer fires inside any modal loop a nested Start would open,
                // recording and rejecting that second dialog.
                QTimer::singleShot(0, [&] {
                    if (auto* dialog =
                            qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                        seen.secondDialog = true;
                        dialog->reject();
                    }
                });
                // Every route into Start and Close: a mouse click, click(), a direct slot call,
                // and close(). None may nest a run or destroy the window mid-run.
                QTest::mouseClick(form->ButtonStart, Qt::LeftButton);
                form->ButtonStart->click();
                form->ButtonStartClick();
                QTest::mouseClick(form->ButtonClose, Qt::LeftButton);
                form->ButtonCloseClick();
                form->close();
                // Still visible here means the close was held back, and the image list is still
                // alive for the run.
                seen.closed = !form->isVisible();
                seen.imagesAlive = FoundImages != nullptr;
            },
            Qt::QueuedConnection);
    });

    RunAs("out.thm");

    EXPECT_TRUE(seen.poked);
    EXPECT_TRUE(seen.busy);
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

TEST_F(WindowTest, ProgressAppendsLinesInOrderAsWritten) {
    // Drives the progress object directly, without a run.
    TFormProgress progress(*form_);
    progress.AddConverted("Z=z.bmp");
    progress.AddConverted("A=a.bmp");
    // An explicit length of 11 keeps the embedded NUL and the ".wav" after it. The Latin-1 byte
    // 0xE9 must show as é, with the NUL kept as a character.
    progress.AddNotFound(std::string("K=caf\xE9\0.wav", 11));
    progress.SetStatus("7 Files remaining to Merge ");

    EXPECT_EQ(Items(form_->ListBoxValid), (QStringList{"Z=z.bmp", "A=a.bmp"}));
    EXPECT_EQ(Items(form_->ListBoxInvalid),
              QStringList{QString::fromUtf8("K=caf\u00E9") + QChar(0) + ".wav"});
    EXPECT_EQ(form_->StatusBar->currentMessage(), "7 Files remaining to Merge ");
}

// Texts and lines change at once. A control's first change is painted at once; changes within a
// frame of its last paint wait for a hand-back after that frame, for a status that begins a new
// step, or for the run's end. A control is expected held only while the frame rule says it must
// be, each on its own clock: from the start of the call that last painted it (the hold reads its
// clock inside that call, no earlier) to now. A slow or busy machine skips those checks rather
// than failing them.
TEST_F(WindowTest, ProgressChangesTextsAtOnceAndPaintsThemWithTheFrame) {
    // Waits for the first exposure and flushes pending events, so the counters start after the
    // window's own initial paints.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    QCoreApplication::processEvents();
    QWidget* controls[] = {form_->StatusBar, form_->ListBoxInvalid, form_->ListBoxValid};
    // The lists are counted on their viewports, where their rows are painted.
    PaintCount status(form_->StatusBar);
    PaintCount invalid(form_->ListBoxInvalid->viewport());
    PaintCount valid(form_->ListBoxValid->viewport());
    auto paints = [&] { return std::vector<int>{status.paints, invalid.paints, valid.paints}; };
    auto held = [&] {
        std::vector<bool> held;
        for (QWidget* control : controls)
            held.push_back(!control->updatesEnabled());
        return held;
    };
    const std::vector<bool> noneHeld(3, false);
    TFormProgress progress(*form_);

    // The hold's own clock and frame.
    using Clock = std::chrono::steady_clock;
    // The same 16 ms frame the hold is checked against.
    constexpr std::chrono::milliseconds frame{16};
    // For each control, when the call that last painted it began and ended, and when the call
    // that painted it before began.
    std::vector<Clock::time_point> paintedFrom(3), paintedUntil(3), paintedBeforeFrom(3);
    // Times each change and, for each control whose paint count rose, shifts the previous paint's
    // start to paintedBeforeFrom. It then records this call's start and end.
    auto call = [&](auto&& change) {
        const Clock::time_point start = Clock::now();
        const std::vector<int> before = paints();
        change();
        const Clock::time_point end = Clock::now();
        const std::vector<int> after = paints();
        for (size_t i = 0; i < after.size(); ++i) {
            if (after[i] != before[i]) {
                paintedBeforeFrom[i] = paintedFrom[i];
                paintedFrom[i] = start;
                paintedUntil[i] = end;
            }
        }
    };
    // What must be held by now, where `changed` says which controls changed once their paints
    // had counted `before`: a control not changed, or painted since, is not held, and one
    // painted since was not painted within a frame of its paint before; one changed and not
    // painted since is held for certain while its frame, from its last paint, has not passed.
    auto expectHeld = [&](const std::vector<bool>& changed, const std::vector<int>& before,
                          const char* where) {
        const Clock::time_point now = Clock::now();
        const std::vector<bool> shown = held();
        const std::vector<int> painted = paints();
        for (size_t i = 0; i < changed.size(); ++i) {
            // Changed and painted again: the span from the earlier paint's start to this paint's
            // end must be at least a frame. Changed and not painted within a frame of the last
            // paint: must be held. Past a frame, either state is allowed, since a hand-back may
            // not have come yet.
            if (!changed[i] || painted[i] != before[i]) {
                EXPECT_FALSE(shown[i]) << where << ": control " << i;
                if (changed[i]) {
                    EXPECT_GE(paintedUntil[i] - paintedBeforeFrom[i], frame)
                        << where << ": control " << i << " painted within a frame";
                }
            } else if (now - paintedFrom[i] < frame) {
                EXPECT_TRUE(shown[i]) << where << ": control " << i << ", "
                                      << (now - paintedFrom[i]).count() << " ns after its paint";
            }
        }
    };
    const std::vector<bool> allChanged(3, true);

    // The first change of each control paints it at once, giving counts of 1, 1, 1 with nothing
    // held.
    call([&] { progress.SetCountdown(2); });
    call([&] { progress.AddNotFound("B=b.wav"); });
    call([&] { progress.AddConverted("A=a.bmp"); });
    EXPECT_EQ(form_->StatusBar->currentMessage(), "2 Files remaining to Merge ");
    EXPECT_EQ(Items(form_->ListBoxValid), QStringList{"A=a.bmp"});
    EXPECT_EQ(Items(form_->ListBoxInvalid), QStringList{"B=b.wav"});
    EXPECT_EQ(held(), noneHeld);
    EXPECT_EQ(paints(), (std::vector<int>{1, 1, 1}));
    // The start of the status bar's first paint is the reference for bounding the wait loop.
    const Clock::time_point firstPaints = paintedFrom[0];

    // Changed again within the frame, so each change must be held unpainted while its text is
    // already current.
    call([&] { progress.SetCountdown(1); });
    call([&] { progress.AddNotFound("D=d.wav"); });
    call([&] { progress.AddConverted("C=c.bmp"); });
    EXPECT_EQ(statuses_,
              (QStringList{"2 Files remaining to Merge ", "1 Files remaining to Merge "}));
    EXPECT_EQ(Items(form_->ListBoxValid), (QStringList{"A=a.bmp", "C=c.bmp"}));
    EXPECT_EQ(Items(form_->ListBoxInvalid), (QStringList{"B=b.wav", "D=d.wav"}));
    expectHeld(allChanged, {1, 1, 1}, "changes within the frame");
    // Hand-backs within a control's frame leave it held; one after it paints it.
    while (held() != noneHeld && Clock::now() - firstPaints < std::chrono::seconds(5)) {
        call([&] { progress.ProcessMessages(); });
        expectHeld(allChanged, {1, 1, 1}, "a hand-back");
        QTest::qSleep(1);
    }
    EXPECT_EQ(held(), noneHeld);
    EXPECT_GE(Clock::now() - firstPaints, frame);
    // Each control is painted exactly twice: once for its first change and once for the held ones.
    EXPECT_EQ(paints(), (std::vector<int>{2, 2, 2}));

    // A status that begins a step paints every held control at once, with no hand-back.
    call([&] { progress.SetStatus("Processing Image Data"); });
    const std::vector<int> atStep = paints();
    call([&] { progress.AddNotFound("F=f.wav"); });
    call([&] { progress.AddConverted("E=e.bmp"); });
    expectHeld({false, true, true}, atStep, "lines after a new step");
    call([&] { progress.SetStatus("Processing Index Data"); });
    EXPECT_EQ(held(), noneHeld);
    EXPECT_EQ(paints(), (std::vector<int>{4, 3, 3}));

    // So does the run's end.
    const std::vector<int> atEnd = paints();
    // Only the valid list changes. EndRun must paint it without a hand-back, moving its count from
    // 3 to 4 while the others stay.
    call([&] { progress.AddConverted("G=g.bmp"); });
    expectHeld({false, false, true}, atEnd, "a line before the run's end");
    call([&] { progress.EndRun(); });
    EXPECT_EQ(held(), noneHeld);
    EXPECT_EQ(paints(), (std::vector<int>{4, 3, 4}));
}

TEST_F(WindowTest, CloseButtonClosesAndDestroysFoundImages) {
    // The image list exists while the window is open, and closing releases it.
    ASSERT_NE(FoundImages, nullptr);
    QTest::mouseClick(form_->ButtonClose, Qt::LeftButton);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(FoundImages, nullptr);
}

TEST_F(WindowTest, BusyPointerOverTheWindowDuringARunOnly) {
    struct {
        bool seen = false;
        Qt::CursorShape shape = Qt::ArrowCursor;
        bool startEnabled = true;
        bool closeEnabled = true;
    } during;
    QObject::connect(form_->StatusBar, &QStatusBar::messageChanged, form_.get(),
                     [&](const QString&) {
                         during.seen = true;
                         during.shape = form_->cursor().shape();
                         during.startEnabled = form_->ButtonStart->isEnabled();
                         during.closeEnabled = form_->ButtonClose->isEnabled();
                     });
    auto expectRestored = [this] {
        EXPECT_EQ(form_->cursor().shape(), Qt::ArrowCursor);
        EXPECT_TRUE(form_->ButtonStart->isEnabled());
        EXPECT_TRUE(form_->ButtonClose->isEnabled());
    };

    // A failing run: no Theme.Dat. The error box comes after the pointer is back.
    bool boxSeen = false;
    bool busyUnderBox = true;
    RunAs("out.thm", nullptr, [&] {
        WhenModal("QMessageBox", [&](QWidget* box) {
            boxSeen = true;
            busyUnderBox = form_->cursor().shape() == Qt::BusyCursor;
            static_cast<QMessageBox*>(box)->accept();
        });
    });
    EXPECT_TRUE(during.seen);
    EXPECT_EQ(during.shape, Qt::BusyCursor);
    EXPECT_FALSE(during.startEnabled);
    EXPECT_FALSE(during.closeEnabled);
    EXPECT_TRUE(boxSeen);
    EXPECT_FALSE(busyUnderBox);
    expectRestored();

    // Resets the recorded state so the successful run's observations are its own.
    during = {};
    WriteExample(dir_.path());
    RunAs("out.thm");
    EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE");
    EXPECT_TRUE(during.seen);
    EXPECT_EQ(during.shape, Qt::BusyCursor);
    expectRestored();
}

TEST_F(WindowTest, NamesShowAsWrittenAndFilesKeepTheirBytes) {
    // The folder in the local file-name encoding, so media files can be created under the raw byte
    // names of the definition lines.
    const std::string folder = QFile::encodeName(dir_.path()).toStdString();
    const struct {
        const char* kind;
        std::string line;
        // Each case gives the kind of name, its definition line, the media file made for it, and
        // the text the list shows. Invalid UTF-8 is shown as Latin-1, and Latin-1 bytes show as
        // the characters they encode.
        const char* file; // the media file made for it; nullptr: none
        QString shown;
    } names[] = {
        {"ASCII", "A=plain.bmp", "plain.bmp", "A=plain.bmp"},
        {"UTF-8",
         "B=b\xC3\xA4"
         "ck.bmp",
         "b\xC3\xA4"
         "ck.bmp",
         QString::fromUtf8("B=b\u00E4ck.bmp")},
        {"Latin-1", "C=b\xE4ng.wav", "b\xE4ng.wav", QString::fromUtf8("C=b\u00E4ng.wav")},
        {"invalid UTF-8", "D=\xC3(x.gif", "\xC3(x.gif", QString::fromLatin1("D=\xC3(x.gif")},
        {"UTF-8, missing", "E=n\xC3\xB6pe.wav", nullptr, QString::fromUtf8("E=n\u00F6pe.wav")},
        {"Latin-1, missing", "F=n\xF6pe.wav", nullptr, QString::fromUtf8("F=n\u00F6pe.wav")},
        {"UTF-8, other case",
         "G=B\xC3\xA4"
         "CK.BMP",
         nullptr, QString::fromUtf8("G=B\u00E4CK.BMP")},
        {"Latin-1, other case", "H=B\xE4NG.WAV", nullptr, QString::fromUtf8("H=B\u00E4NG.WAV")},
    };
    std::string definition;
    std::vector<std::string> lines, found;
    QStringList shownFound, shownMissing;
    for (const auto& name : names) {
        definition += name.line + "\r\n";
        lines.push_back(name.line);
        if (name.file) {
            // Written by byte path, since a Latin-1 or invalid UTF-8 name has no faithful QString
            // form.
            testsupport::WriteFile(folder + "/" + name.file, std::string("media ") + name.kind);
            found.push_back(name.line);
            shownFound << name.shown;
        } else {
            shownMissing << name.shown;
        }
    }
    testsupport::WriteFile(folder + "/Theme.Dat", definition);
    RunAs("out.thm");
    ASSERT_EQ(form_->StatusBar->currentMessage(), "DONE");

    EXPECT_EQ(Items(form_->ListBoxValid), shownFound);
    EXPECT_EQ(Items(form_->ListBoxInvalid), shownMissing);
    TListBox* missing = form_->ListBoxInvalid;
    // Missing rows, in order: E and F, which have no file under any case, so no tip. G and H match
    // existing files in another case, so their tips name those files decoded as the list shows
    // them.
    EXPECT_EQ(missing->ItemToolTip(0), "");
    EXPECT_EQ(missing->ItemToolTip(1), "");
    EXPECT_TRUE(missing->ItemToolTip(2).contains(QString::fromUtf8("\"b\u00E4ck.bmp\"")))
        << missing->ItemToolTip(2).toStdString();
    EXPECT_TRUE(missing->ItemToolTip(3).contains(QString::fromUtf8("\"b\u00E4ng.wav\"")))
        << missing->ItemToolTip(3).toStdString();

    // What the run wrote holds the lines' own bytes.
    EXPECT_EQ(testsupport::ReadFile(folder + "/out.thm"), ExpectedTheme(folder, lines, found));
    const std::string log = testsupport::ReadFile(folder + "/Compile.Log");
    for (const std::string& line : lines)
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// The first run in a folder without Theme.Dat (the home folder, started from the desktop menu).
TEST_F(WindowTest, ErrorBoxKeepsItsTextAndAddsWhereAndDetails) {
    // No Theme.Dat, so the box reports the failed open with the full path, a hint about where to
    // save, and the system details.
    QString title, text, informative, details;
    RunAs("out.thm", nullptr, [&] {
        WhenModal("QMessageBox", [&](QWidget* widget) {
            auto* box = static_cast<QMessageBox*>(widget);
            title = box->windowTitle();
            text = box->text();
            informative = box->informativeText();
            details = box->detailedText();
            box->accept();
        });
    });
    EXPECT_EQ(title, ApplicationTitle());
    EXPECT_EQ(text, "File not found.");
    EXPECT_EQ(informative, "Not found: " + QDir::currentPath() +
                               "/Theme.Dat\n\n"
                               "The theme must be saved into the folder that holds Theme.Dat.");
    EXPECT_EQ(details, "Operation: open\n"
                       "File: " +
                           QDir::currentPath() +
                           "/Theme.Dat\n"
                           "Working folder: " +
                           QDir::currentPath() +
                           "\n"
                           "System message: No such file or directory (error 2)");
}

TEST(ErrorBoxInformativeText, NamesTheFileNotFoundByItsFullPath) {
    // A not-found open of the given path, with ENOENT as the system error.
    auto notFound = [](const char* path) {
        return FileError(FileErrorKind::FileNotFound, ENOENT, "open", path);
    };
    // Relative paths are resolved against "/w" and absolute ones kept. Only Theme.Dat in the
    // working folder itself gets the saving hint. Another error, an empty path, or no system error
    // gives no informative text.
    const struct {
        const char* what;
        FileError error;
        QString informative;
    } cases[] = {
        {"Theme.Dat", notFound("Theme.Dat"),
         "Not found: /w/Theme.Dat\n\n"
         "The theme must be saved into the folder that holds Theme.Dat."},
        {"a media file", notFound("sub/back.bmp"), "Not found: /w/sub/back.bmp"},
        {"a media file by its full path", notFound("/media/back.bmp"),
         "Not found: /media/back.bmp"},
        {"its folder missing",
         FileError(FileErrorKind::InvalidFilename, ENOENT, "open", "sub/x.wav"),
         "Not found: /w/sub/x.wav"},
        {"Theme.Dat in another folder", notFound("sub/Theme.Dat"), "Not found: /w/sub/Theme.Dat"},
        {"a name in Latin-1", notFound("b\xE4ng.wav"),
         QString::fromUtf8("Not found: /w/b\u00E4ng.wav")},
        {"another error on Theme.Dat", ErrorFromErrno(EACCES, "open", "Theme.Dat"), ""},
        {"not found, no file named", notFound(""), ""},
        {"no system error", FileError(FileErrorKind::LineRefused, 0), ""},
    };
    // The non-file exception checks that other exception types get no informative text.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxInformativeText(c.error, "/w"), c.informative) << c.what;
    EXPECT_EQ(ErrorBoxInformativeText(std::runtime_error("other"), "/w"), "");
}

TEST(ErrorBoxDetails, NameWhatFailedWhereAndWhatTheSystemSaid) {
    // Each system error prints its message and number (2, 28, 13 here). The file is shown with its
    // full path, and a UTF-8 name shows decoded. With no system error and no file, only the
    // working folder line remains.
    const struct {
        FileError error;
        QString details;
    } cases[] = {
        {ErrorFromErrno(ENOENT, "open", "Theme.Dat"),
         "Operation: open\nFile: /w/Theme.Dat\nWorking folder: /w\n"
         "System message: No such file or directory (error 2)"},
        {ErrorFromErrno(ENOSPC, "write", "/other/out.thm"),
         "Operation: write\nFile: /other/out.thm\nWorking folder: /w\n"
         "System message: No space left on device (error 28)"},
        {ErrorFromErrno(EACCES, "create",
                        "b\xC3\xA4"
                        "ck.thm"),
         QString::fromUtf8("Operation: create\nFile: /w/b\u00E4ck.thm\nWorking folder: /w\n"
                           "System message: Permission denied (error 13)")},
        {FileError(FileErrorKind::LineRefused, 0), "Working folder: /w"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxDetails(c.error, "/w"), c.details) << c.error.Text();
    EXPECT_EQ(ErrorBoxDetails(std::runtime_error("other"), "/w"), "");
}

TEST_F(WindowTest, LineFeedsWithoutCarriageReturnWarnAfterTheRun) {
    // LF-only ends count three line feeds, and a stray LF inside a CR LF file counts one. CR LF
    // and CR-only files must show no box.
    const struct {
        const char* name;
        std::string definition;
        QString warning; // what the box says; empty: no box
    } cases[] = {
        {"LF only", "Key1=back.bmp\nKey2=gone.wav\nKey3=plain text\n", LineEndWarningText(3)},
        {"one stray LF", "Key1=back.bmp\r\nKey2=gone\n.wav\r\n", LineEndWarningText(1)},
        {"CR LF", ExampleDefinition, ""},
        {"CR", "Key1=back.bmp\rKey2=gone.wav\r", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path("Theme.Dat"), c.definition);
        // Rewritten for each case so every run finds the same media.
        WriteBytes(Path("back.bmp"), BackBmp);
        QString warning, status;
        std::map<QString, std::string> underBox, after;
        RunAs("out.thm", nullptr, [&] {
            // Records the box's text and the status and folder contents at the moment it shows,
            // then checks its icon and title.
            WhenModal(
                "QMessageBox",
                [&](QWidget* widget) {
                    auto* box = static_cast<QMessageBox*>(widget);
                    warning = box->text();
                    status = form_->StatusBar->currentMessage();
                    underBox = Snapshot(dir_.path());
                    EXPECT_EQ(box->icon(), QMessageBox::Warning);
                    EXPECT_EQ(box->windowTitle(), ApplicationTitle());
                    box->accept();
                },
                50);
        });
        // When no box is expected, waits 600 ms so a late one would still be caught and recorded.
        QTest::qWait(c.warning.isEmpty() ? 600 : 0);
        EXPECT_EQ(warning, c.warning);
        if (!c.warning.isEmpty()) {
            // The run had ended, and the box changes nothing it wrote.
            EXPECT_EQ(status, "DONE");
            EXPECT_EQ(Snapshot(dir_.path()), underBox);
        }
        EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE");
    }
    // The warning text counts the line feeds and uses the singular form for one.
    EXPECT_TRUE(LineEndWarningText(3).contains("3 line feeds"));
    EXPECT_TRUE(LineEndWarningText(3).contains("CR LF or CR line ends"));
    EXPECT_TRUE(LineEndWarningText(1).contains("1 line feed that is"));
}

TEST(ErrorBoxText, FullStopOnlyAfterACharacterAboveIt) {
    // A full stop is added only when the last character's code is above '.' (0x2E). Digits,
    // letters, '/' (0x2F) and é get one, while '.', '-' (0x2D) and '!' (0x21) do not. Empty text
    // stays empty. Latin-1 and UTF-8 bytes for é both show as é followed by a stop.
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
        {"caf\xC3\xA9", "caf\u00E9."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(c.text), QString::fromUtf8(c.shown)) << c.text;
}

} // namespace
