// SPDX-License-Identifier: MIT
// The viewer's extract as a user drives it: the folder dialog, one question about the files
// already there, the report of what was left.
#include "ViewerSupport.h"

#include "ViewerExtract.h"
#include "ViewerWindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::HandMadeTheme;
using testsupport::PackedFiles;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

std::map<std::string, std::string> FilesUnder(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path().string());
    return files;
}

QAction* ActionNamed(QWidget& window, const QString& text) {
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// What the dialogs of one extract asked and said, answered as a user would.
struct Dialogs {
    QString folder;       // typed into the folder dialog
    QString answer;       // the button pressed in the question, by its text
    int questions = 0;    // questions asked
    QStringList buttons;  // the question's buttons
    QString report;       // the text of the report box, if one came
    QString reportDetail; // its details
};

// Answers each modal dialog of `window` while it is up.
void Answer(QTimer& timer, Dialogs& dialogs) {
    QObject::connect(&timer, &QTimer::timeout, [&dialogs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
            auto* edit = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            for (auto* view : chooser->findChildren<QAbstractItemView*>())
                if (view->selectionModel())
                    view->clearSelection();
            edit->setText(dialogs.folder);
            QMetaObject::invokeMethod(chooser, "accept", Qt::DirectConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->icon() == QMessageBox::Question) {
                ++dialogs.questions;
                QAbstractButton* answer = nullptr;
                for (QAbstractButton* button : box->buttons()) {
                    dialogs.buttons << button->text().remove('&');
                    if (dialogs.buttons.back() == dialogs.answer)
                        answer = button;
                }
                if (answer)
                    answer->click();
                else
                    box->reject();
            } else {
                dialogs.report = box->text();
                dialogs.reportDetail = box->detailedText();
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    timer.start(10);
}

// Extract All and Extract Selected never write over a file of the user's unasked: they ask once,
// before anything is written, whether to replace the files there with other bytes, skip them, or
// cancel; a file with the same bytes is no question; and they say which files they left.
TEST(ViewerExtract, AsksOnceBeforeReplacingTheUsersFilesAndReportsWhatItLeft) {
    const std::vector<std::string> lines = {"A=a.bmp", "B=b.bmp", "C=sub/c.wav"};
    const std::string definition = "A=a.bmp\r\nB=b.bmp\r\nC=sub/c.wav\r\n";
    const PackedFiles packed = {{"A=a.bmp", "new a"}, {"B=b.bmp", "b"}, {"C=sub/c.wav", "c"}};
    const std::map<std::string, std::string> users = {
        {"a.bmp", "mine"}, {"b.bmp", "b"}, {"Theme.Dat", "my notes"}};
    struct Case {
        const char* name;
        const char* action;
        bool usersFiles; // whether the folder holds the user's files first
        QString answer;  // "" when no question may come
        std::map<std::string, std::string> after;
        QString status;
        QString report; // "" when no report box may come
        QStringList left;
    };
    const std::vector<Case> cases = {
        {"an empty folder is no question",
         "Extract &All...",
         false,
         "",
         {{"a.bmp", "new a"}, {"b.bmp", "b"}, {"sub/c.wav", "c"}, {"Theme.Dat", definition}},
         "3 packed files and Theme.Dat written",
         "",
         {}},
        {"Replace",
         "Extract &All...",
         true,
         "Replace",
         {{"a.bmp", "new a"}, {"b.bmp", "b"}, {"sub/c.wav", "c"}, {"Theme.Dat", definition}},
         "3 packed files and Theme.Dat written",
         "",
         {}},
        {"Skip",
         "Extract &All...",
         true,
         "Skip",
         {{"a.bmp", "mine"}, {"b.bmp", "b"}, {"sub/c.wav", "c"}, {"Theme.Dat", "my notes"}},
         "extract incomplete: 2 of 3 packed files written, 1 left alone; Theme.Dat left alone",
         "extract incomplete: 2 of 3 packed files written, 1 left alone; Theme.Dat left alone",
         {"a.bmp: left alone: already there with other bytes",
          "Theme.Dat: left alone: already there with other bytes"}},
        {"Cancel",
         "Extract &All...",
         true,
         "Cancel",
         users,
         "Extract cancelled: nothing written",
         "",
         {}},
        {"Skip, of the selected rows",
         "Extract &Selected...",
         true,
         "Skip",
         users,
         "extract incomplete: 0 of 1 packed files written, 1 left alone",
         "extract incomplete: 0 of 1 packed files written, 1 left alone",
         {"a.bmp: left alone: already there with other bytes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        WriteFile((scratch / "t.thm").string(), HandMadeTheme(packed, lines));
        const fs::path out = scratch / "out";
        fs::create_directories(out);
        if (c.usersFiles)
            for (const auto& [path, bytes] : users)
                WriteFile((out / path).string(), bytes);
        ViewerWindow window;
        window.show();
        ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
        if (QString(c.action).contains("Selected")) {
            auto* table = window.findChild<QTableView*>();
            ASSERT_NE(table, nullptr);
            table->clearSelection();
            table->selectRow(0);
        }
        window.statusBar()->clearMessage();
        QAction* action = ActionNamed(window, c.action);
        ASSERT_NE(action, nullptr);

        Dialogs dialogs;
        dialogs.folder = QString::fromStdString(out.string());
        dialogs.answer = c.answer;
        QTimer answering;
        Answer(answering, dialogs);
        action->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window.findChildren<ExtractJob*>().isEmpty() &&
                                     !QApplication::activeModalWidget(),
                                 20000);

        EXPECT_EQ(dialogs.questions, c.answer.isEmpty() ? 0 : 1);
        if (!c.answer.isEmpty()) {
            EXPECT_TRUE(dialogs.buttons.contains("Replace") && dialogs.buttons.contains("Skip") &&
                        dialogs.buttons.contains("Cancel"))
                << dialogs.buttons.join(", ").toStdString();
        }
        EXPECT_EQ(window.statusBar()->currentMessage(), c.status);
        EXPECT_EQ(dialogs.report, c.report);
        for (const QString& left : c.left)
            EXPECT_TRUE(dialogs.reportDetail.contains(dialogs.folder + "/" + left))
                << dialogs.reportDetail.toStdString();
        auto files = FilesUnder(out);
        EXPECT_EQ(files, c.after);
    }
}

// Save Picture As writes the packed bytes as they are, read off the window's thread, at the path
// chosen in its dialog; over a file already there only once the dialog has asked.
TEST(ViewerSavePicture, WritesThePackedBytesAtThePathChosen) {
    const std::string picture = Encoded(TestPicture(5, 3), "bmp");
    for (const bool usersFile : {false, true}) {
        SCOPED_TRACE(usersFile ? "over a file of the user's" : "a new file");
        ScratchDir scratch;
        WriteFile((scratch / "t.thm").string(),
                  HandMadeTheme({{"P=p.bmp", picture}}, {"Name=x", "P=p.bmp"}));
        const fs::path out = scratch / "saved.bmp";
        if (usersFile)
            WriteFile(out.string(), "mine");
        ViewerWindow window;
        window.show();
        ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
        auto& table = Find<QTableView>(window, "lines");
        table.setCurrentIndex(Lines(window).index(1, 0));
        WaitForEntry(window);
        QAction* action = ActionNamed(window, "Save &Picture As...");
        ASSERT_NE(action, nullptr);

        int replaceAsked = 0;
        bool chosen = false;
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* chooser = qobject_cast<QFileDialog*>(modal); chooser && !chosen) {
                chosen = true;
                chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                    ->setText(QString::fromStdString(out.string()));
                // Queued: the question it asks then is answered by this timer.
                QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                ++replaceAsked;
                box->button(QMessageBox::Yes)->click();
            }
        });
        answering.start(10);
        QSignalSpy saved(&Find<BackgroundJob>(window, "saving"), &BackgroundJob::Ended);
        action->trigger();
        ASSERT_TRUE(saved.count() > 0 || saved.wait(20000))
            << window.statusBar()->currentMessage().toStdString();
        EXPECT_EQ(replaceAsked, usersFile ? 1 : 0);
        EXPECT_EQ(ReadFile(out.string()), picture);
        EXPECT_EQ(window.statusBar()->currentMessage().toStdString(), "Saved " + out.string());
        EXPECT_EQ(FilesUnder(scratch.Path()).size(), 2u) << "a file left beside it";
    }
}

} // namespace
