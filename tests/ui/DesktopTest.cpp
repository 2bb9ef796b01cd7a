// SPDX-License-Identifier: MIT
// The window as a keyboard user meets it on a desktop: each dialog and box takes the keyboard
// focus while it is up and the window gets it back; the task bar and the boxes' titles. CTest runs
// these on a private X display with openbox as its window manager (OnDesktop.sh), where a window
// becomes active again only once the window manager says so; headless they are skipped, as the
// headless platform has no window manager.

#include "CompileUnit.h"
#include "UiDriver.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

bool OnX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

class DesktopTest : public WindowTest {
protected:
    void SetUp() override {
        if (!OnX11())
            GTEST_SKIP() << "needs an X display with a window manager (OnDesktop.sh)";
        WindowTest::SetUp();
        if (HasFatalFailure())
            return;
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        // Under a window manager the window is framed: its title bar lies outside it.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return form_->frameGeometry().height() > form_->height(); }, 5000))
            << "no window manager frames the window";
    }

    QString FocusName() const {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QStringLiteral("<none>");
    }

    // Once the handler has returned and the window is active again, the keyboard focus is back on
    // Start.
    void ExpectStartFocusedAgain(const char* after) {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return form_->ButtonStart->isEnabled() && !QApplication::activeModalWidget();
            },
            10000))
            << after;
        EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get())) << after;
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget(); }, 2000)) << after;
        EXPECT_EQ(FocusName(), "ButtonStart") << after;
    }
};

// Enter starts the run: after a run and after the error box it starts again, whether Start was
// pressed by Enter or by the mouse, and typed keys do not go to a list.
TEST_F(DesktopTest, EnterStartsAgainAfterARunAndAfterTheErrorBox) {
    ASSERT_EQ(FocusName(), "ButtonStart");
    WriteExample(dir_.path());
    const struct {
        const char* name;
        bool failing; // without Theme.Dat: the error box follows the dialog
        bool byMouse; // Start clicked rather than Enter pressed
    } rounds[] = {
        {"a run, Enter", false, false},
        {"the error box, Enter", true, false},
        {"a run after the error box, Enter", false, false},
        {"a run, clicked", false, true},
        {"the error box, clicked", true, true},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        const QString definition = Path("Theme.Dat");
        if (round.failing) {
            ASSERT_TRUE(QFile::rename(definition, Path("Theme.Dat.aside")));
        }
        SaveDialogSeen seen;
        ErrorBoxSeen box;
        AnswerSaveDialog("out.thm", &seen, [&] {
            if (round.failing)
                AnswerErrorBox(&box);
        });
        form_->StatusBar->clearMessage();
        if (round.byMouse)
            QTest::mouseClick(form_->ButtonStart, Qt::LeftButton);
        else
            QTest::keyClick(form_->windowHandle(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.defaultSuffix.isEmpty(); }, 5000))
            << "Start opened no dialog; the focus was on " << FocusName().toStdString();
        ExpectStartFocusedAgain(round.name);
        if (round.failing) {
            EXPECT_EQ(box.text, "File not found.");
            ASSERT_TRUE(QFile::rename(Path("Theme.Dat.aside"), definition));
        } else {
            EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE");
        }
    }
    // And once more: Enter opens the dialog.
    SaveDialogSeen seen;
    AnswerSaveDialog("", &seen);
    QTest::keyClick(form_->windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.defaultSuffix.isEmpty(); }, 5000));
}

// The task bar names the window by its icon text: the application's title, not the caption.
TEST_F(DesktopTest, TaskBarShowsTheApplicationsTitle) {
    EXPECT_EQ(form_->windowIconText(), ApplicationTitle());
    EXPECT_EQ(form_->windowTitle(), "Compile Theme File");
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(form_->winId()), "_NET_WM_ICON_NAME"});
    ASSERT_TRUE(xprop.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(xprop.readAllStandardOutput()).trimmed(),
              "_NET_WM_ICON_NAME(UTF8_STRING) = \"" + ApplicationTitle() + "\"");
}

// The error box is wide enough for its whole title in the frame's bold face, beside the frame's
// icon and buttons, each about as wide as the title bar is high.
TEST_F(DesktopTest, ErrorBoxLeavesRoomForItsWholeTitle) {
    QRect frame, box;
    QString title;
    RunAs("out.thm", nullptr, [&] {
        WhenModal("QMessageBox", [&](QWidget* widget) {
            // Framed and laid out: the window manager has placed the box at its final size. Within
            // the fixture's patience with an unanswered box.
            (void)QTest::qWaitForWindowExposed(widget, 800);
            (void)QTest::qWaitFor(
                [widget] { return widget->frameGeometry() != widget->geometry(); }, 800);
            QTest::qWait(100);
            frame = widget->frameGeometry();
            box = widget->geometry();
            title = widget->windowTitle();
            static_cast<QMessageBox*>(widget)->accept();
        });
    });
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(title, ApplicationTitle());
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int titleBar = frame.height() - box.height();
    EXPECT_GE(box.width(), metrics.horizontalAdvance(title) + 4 * titleBar)
        << "title bar " << titleBar << " px high";
}

} // namespace
