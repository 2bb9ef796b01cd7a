// SPDX-License-Identifier: MIT
// The list boxes as people use them: selection, copying, lines wider than the box, the focus mark,
// and what assistive technology reads.

#include "AddressSpaceBound.h"
#include "CompileUnit.h"
#include "ListBox.h"
#include "TestSupport.h"
#include "UiDriver.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The clipboard is the user's own on a real display; headless it lives in this process.
#define SKIP_UNLESS_OWN_CLIPBOARD()                                                                \
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))                             \
    GTEST_SKIP() << "the clipboard is the desktop's here"

class ListBoxUseTest : public ::testing::Test {
protected:
    void SetUp() override {
        QPalette palette = list_.palette();
        palette.setColor(QPalette::Base, Qt::black);
        palette.setColor(QPalette::Text, Qt::white);
        list_.setPalette(palette);
        list_.setFrameStyle(QFrame::Box | QFrame::Plain);
        list_.resize(289, 97);
        list_.show();
        list_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&list_));
        QGuiApplication::clipboard()->clear();
    }

    void Fill(const QStringList& lines) {
        for (const QString& line : lines)
            ASSERT_TRUE(list_.AddItem(line));
        list_.SyncScrollRange();
    }

    // Whether any pixel of `rect` in the viewport differs from the black background.
    bool Inked(const QRect& rect) {
        const QImage image = list_.viewport()->grab(rect).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(0, 0, 0))
                    return true;
        return false;
    }

    // Opens the context menu at `row` and triggers its action `text` once the menu is up.
    void ChooseFromMenu(int row, const QString& text, QStringList* shown = nullptr) {
        bool chosen = false;
        QTimer::singleShot(20, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions()) {
                if (shown)
                    *shown << action->text() + (action->isEnabled() ? "" : " (disabled)");
                if (action->text() == text && action->isEnabled()) {
                    chosen = true;
                    action->trigger();
                }
            }
            menu->close();
        });
        const QPoint at = list_.ItemRect(row).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list_.viewport()->mapToGlobal(at));
        QApplication::sendEvent(list_.viewport(), &event);
        EXPECT_TRUE(chosen || text.isEmpty()) << text.toStdString();
    }

    TListBox list_;
};

const QStringList ThreeLines = {"Key1=back.bmp", "Key2=gone.wav", "Key3=click.wav"};

TEST_F(ListBoxUseTest, SelectedLineCopiesByKeyAndMenu) {
    SKIP_UNLESS_OWN_CLIPBOARD();
    Fill(ThreeLines);
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Nothing selected: copying leaves the clipboard alone, and the menu says so.
    QTest::keyClick(&list_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "");
    QStringList shown;
    ChooseFromMenu(0, QString(), &shown);
    EXPECT_EQ(shown, (QStringList{"Copy (disabled)", "Copy All Lines"}));

    // The second line by mouse, then each copy key.
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, list_.ItemRect(1).center());
    EXPECT_EQ(list_.ItemIndex(), 1);
    QTest::keyClick(&list_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "Key2=gone.wav");
    clipboard->clear();
    QTest::keyClick(&list_, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "Key2=gone.wav");

    // The third by keyboard, copied from the menu.
    QTest::keyClick(&list_, Qt::Key_Down);
    EXPECT_EQ(list_.ItemIndex(), 2);
    ChooseFromMenu(2, "Copy");
    EXPECT_EQ(clipboard->text(), "Key3=click.wav");

    ChooseFromMenu(0, "Copy All Lines");
    EXPECT_EQ(clipboard->text(), "Key1=back.bmp\nKey2=gone.wav\nKey3=click.wav\n");
}

TEST_F(ListBoxUseTest, LineWiderThanTheBoxScrollsToItsEnd) {
    const QString wide = QString(299, QLatin1Char('w')) + QLatin1Char('X');
    Fill({"short", wide});
    QTest::qWait(50);
    QScrollBar* bar = list_.horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    const int textWidth = list_.fontMetrics().horizontalAdvance(wide);
    // The range reaches the line's last pixel, and no further than a margin past it.
    EXPECT_GE(bar->maximum() + list_.viewport()->width(), textWidth + 2);
    EXPECT_LE(bar->maximum() + list_.viewport()->width(), textWidth + 8);

    const QRect row = list_.ItemRect(1);
    const QRect rightEnd(row.right() - 30, row.top(), 30, row.height());
    EXPECT_TRUE(Inked(rightEnd)); // the line runs past the right edge
    QTest::keyClick(&list_, Qt::Key_End, Qt::ControlModifier);
    bar->setValue(bar->maximum());
    // Scrolled to its end, the line's last character is drawn inside the right edge.
    EXPECT_LE(2 + textWidth - bar->value(), list_.viewport()->width());
    EXPECT_TRUE(Inked(rightEnd));
    // Right and Left scroll from the keyboard.
    QTest::keyClick(&list_, Qt::Key_Left);
    EXPECT_LT(bar->value(), bar->maximum());
    QTest::keyClick(&list_, Qt::Key_Right);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Qt measures text in 26.6 fixed point, so past 2^25 pixels its widths wrap around; a line that
// wide still gets a range to scroll over, up to the widest a line counts as.
TEST_F(ListBoxUseTest, LineTooWideToMeasureStillScrollsSideways) {
    const QString huge(4'000'000, QLatin1Char('W'));
    Fill({"short", huge});
    QScrollBar* bar = list_.horizontalScrollBar();
    // The widest a line counts as, with the text's margin on each side.
    EXPECT_EQ(bar->maximum() + list_.viewport()->width(), QWIDGETSIZE_MAX + 4);
}

// A line too long to lay out whole is drawn from the part of it that shows: the box shows what
// it shows for the line's first characters alone, at the start and scrolled sideways, also where
// a character of two bytes spans the pieces the line is read in.
TEST_F(ListBoxUseTest, LineTooLongToLayOutShowsWhatItsVisibleStartWould) {
    for (const QString& unit : {QStringLiteral("0123456789 "), QStringLiteral("12\u00e434 ")}) {
        // Just over 200,000 bytes of UTF-8.
        const QString longLine = unit.repeated(200'000 / unit.toUtf8().size() + 1);
        struct Shown {
            QString line;
            TListBox list;
        } shown[2];
        shown[0].line = longLine;
        shown[1].line = longLine.left(6000);
        for (Shown& one : shown) {
            one.list.setPalette(list_.palette());
            one.list.setFrameStyle(list_.frameStyle());
            one.list.resize(list_.size());
            // Neither shows a focus mark over the row.
            one.list.setFocusPolicy(Qt::NoFocus);
            one.list.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&one.list));
            ASSERT_TRUE(one.list.AddItem(one.line));
            one.list.SyncScrollRange();
        }
        // Beyond 4,096 bytes, the line is read in more than one piece.
        for (const int scrolled : {0, 1000, 40000}) {
            SCOPED_TRACE(unit.toStdString() + " scrolled " + std::to_string(scrolled));
            for (Shown& one : shown) {
                ASSERT_GE(one.list.horizontalScrollBar()->maximum(), scrolled);
                one.list.horizontalScrollBar()->setValue(scrolled);
            }
            const QRect row = shown[0].list.ItemRect(0);
            const QImage cut = shown[0].list.viewport()->grab(row).toImage();
            EXPECT_EQ(cut, shown[1].list.viewport()->grab(row).toImage());
            EXPECT_NE(cut,
                      shown[0].list.viewport()->grab(row.translated(0, row.height())).toImage())
                << "the row is not blank";
        }
    }
}

// A row of 64 MiB is painted, at its start and scrolled to its end, within 64 MiB more than the
// process holds with the line: laid out whole, its text alone would take 128 MiB.
TEST_F(ListBoxUseTest, LineTooLongToLayOutPaintsInLittleMemory) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    const std::string line(64 << 20, 'W');
    ASSERT_TRUE(list_.AddItem(QLatin1StringView(line.data(), static_cast<qsizetype>(line.size()))));
    list_.SyncScrollRange();
    QScrollBar* bar = list_.horizontalScrollBar();
    for (const bool atEnd : {false, true}) {
        bar->setValue(atEnd ? bar->maximum() : 0);
        bool bound = false;
        bool inked = false;
        {
            const testsupport::AddressSpaceBound bounded(64 << 20);
            bound = bounded.Bound();
            inked = Inked(list_.ItemRect(0));
        }
        ASSERT_TRUE(bound);
        EXPECT_TRUE(inked) << (atEnd ? "at its end" : "at its start");
    }
}

TEST_F(ListBoxUseTest, EmptyFocusedListShowsAFocusMark) {
    const QRect firstRow = list_.ItemRect(0);
    list_.clearFocus();
    EXPECT_FALSE(Inked(firstRow));
    list_.setFocus();
    ASSERT_TRUE(list_.hasFocus());
    EXPECT_TRUE(Inked(firstRow));
    EXPECT_FALSE(Inked(list_.ItemRect(2)));
    list_.clearFocus();
    EXPECT_FALSE(Inked(firstRow));
}

// After a run through the window, each list reads as a list of its lines, with its selection.
TEST(ListBoxAccessibility, ListsReportRoleItemsAndSelectionAfterARun) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile("Theme.Dat", "Key1=back.bmp\r\nKey2=gone.wav\r\nKey3=plain text\r\n"
                                        "Key4=click.wav\r\nKey5=lost.gif\r\n");
    testsupport::WriteFile("back.bmp", "BM");
    testsupport::WriteFile("click.wav", "RIFF");
    TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    AnswerSaveDialog(QString::fromStdString(dir / "out.thm"));
    form.ButtonStartClick();
    ASSERT_EQ(form.StatusBar->currentMessage(), "DONE");

    struct Case {
        TListBox* list;
        QStringList lines;
    };
    for (const Case& want : {Case{form.ListBoxValid, {"Key1=back.bmp", "Key4=click.wav"}},
                             Case{form.ListBoxInvalid, {"Key2=gone.wav", "Key5=lost.gif"}}}) {
        SCOPED_TRACE(want.list->objectName().toStdString());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(want.list);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->role(), QAccessible::List);
        ASSERT_EQ(list->childCount(), want.lines.size());
        for (int row = 0; row < want.lines.size(); ++row) {
            QAccessibleInterface* item = list->child(row);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->role(), QAccessible::ListItem);
            EXPECT_EQ(item->text(QAccessible::Name), want.lines[row]);
            EXPECT_EQ(item->parent(), list);
            EXPECT_EQ(list->indexOfChild(item), row);
            EXPECT_EQ(list->child(row), item) << "the same interface each time";
            EXPECT_TRUE(item->state().selectable);
            EXPECT_FALSE(item->state().selected);
            const QRect rect = item->rect();
            EXPECT_EQ(list->childAt(rect.center().x(), rect.center().y()), item);
        }
        EXPECT_EQ(list->child(want.lines.size()), nullptr);

        // Select the second line from the keyboard: it, and only it, reports the selection.
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        want.list->setFocus();
        // The save dialog's window may still be handing the activation back.
        ASSERT_TRUE(QTest::qWaitFor([&] { return want.list->hasFocus(); }, 3000));
        QTest::keyClick(want.list, Qt::Key_Down);
        QTest::keyClick(want.list, Qt::Key_Down);
        ASSERT_EQ(want.list->ItemIndex(), 1);
        EXPECT_FALSE(list->child(0)->state().selected);
        EXPECT_TRUE(list->child(1)->state().selected);
        EXPECT_EQ(list->focusChild(), list->child(1));
    }
}

} // namespace
