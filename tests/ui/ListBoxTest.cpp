// SPDX-License-Identifier: MIT
#include "ListBox.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// A list box as the window has it: 289 x 97 with a flat one-pixel border, white on black.
void Dress(TListBox& list) {
    list.setFrameStyle(QFrame::Box | QFrame::Plain);
    list.setLineWidth(1);
    QPalette palette = list.palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, Qt::white);
    list.setPalette(palette);
    list.resize(289, 97);
    list.show();
}

void Fill(TListBox& list, int count) {
    for (int row = 0; row < count; ++row)
        ASSERT_TRUE(list.AddItem(QStringLiteral("Key%1=file%1.bmp").arg(row)));
}

// One notch of a mouse wheel turned towards the user, at the middle of `target`.
void WheelDown(QWidget* target) {
    const QPointF at = QRectF(target->rect()).center();
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

class ListBoxTest : public ::testing::Test {
protected:
    void SetUp() override { Dress(list_); }

    void Fill(int count) { ::Fill(list_, count); }

    // Whether any pixel of `rect` in the viewport is lighter than black.
    bool Inked(const QRect& rect) {
        const QImage image = list_.viewport()->grab(rect).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 64)
                    return true;
        return false;
    }

    TListBox list_;
};

TEST_F(ListBoxTest, AppendsBelowAndScrollsOnlyWhenAsked) {
    Fill(20);
    ASSERT_EQ(list_.Count(), 20);
    EXPECT_EQ(list_.Item(0), "Key0=file0.bmp");
    EXPECT_EQ(list_.Item(19), "Key19=file19.bmp");
    // 95 pixels inside the border hold 7 whole rows of 13. Appends to a list whose paints are not
    // held set the range at once.
    EXPECT_EQ(list_.verticalScrollBar()->maximum(), 13);
    EXPECT_EQ(list_.TopIndex(), 0);
    EXPECT_EQ(list_.ItemIndex(), -1);

    list_.setFocus();
    QTest::keyClick(&list_, Qt::Key_End);
    EXPECT_EQ(list_.ItemIndex(), 19);
    EXPECT_EQ(list_.TopIndex(), 13);
    QTest::keyClick(&list_, Qt::Key_PageUp);
    EXPECT_EQ(list_.ItemIndex(), 13);
    QTest::keyClick(&list_, Qt::Key_Home);
    EXPECT_EQ(list_.ItemIndex(), 0);
    EXPECT_EQ(list_.TopIndex(), 0);
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, QPoint(20, 13 * 2 + 5));
    EXPECT_EQ(list_.ItemIndex(), 2);
    QTest::keyClick(&list_, Qt::Key_Down);
    EXPECT_EQ(list_.ItemIndex(), 3);
    // A click below the last line selects nothing new.
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, QPoint(20, 90));
    EXPECT_EQ(list_.ItemIndex(), 6);
}

// Lines are kept as bytes: each comes back as it was appended, whatever its characters, also
// after many appends have made the store grow.
TEST_F(ListBoxTest, EveryLineComesBackAsAppended) {
    const QString lines[] = {
        QStringLiteral("Key=plain.bmp"),
        QString::fromUtf8("K=caf\u00E9.wav"),
        QStringLiteral("K=nul") + QChar(0) + QStringLiteral(".wav"),
        // A byte order mark at the start belongs to the line.
        QChar(0xFEFF) + QStringLiteral("K=bom.bmp"),
        QString::fromUtf8("K=\u65E5\u672C.bmp \U0001F600"),
        QString(),
    };
    // Latin-1 past ASCII, as a line's own bytes, taken as they are.
    const QByteArray latin1("K=\xE9t\xE9.gif");
    QStringList expected;
    for (int round = 0; round < 2000; ++round) {
        for (const QString& line : lines) {
            ASSERT_TRUE(list_.AddItem(QStringView(line)));
            expected << line;
        }
        ASSERT_TRUE(list_.AddItem(QLatin1StringView(latin1)));
        expected << QString::fromLatin1(latin1);
    }
    ASSERT_EQ(list_.Count(), expected.size());
    for (int row = 0; row < list_.Count(); ++row)
        ASSERT_EQ(list_.Item(row), expected.at(row)) << "row " << row;
}

TEST(ListBoxInput, RightAfterAppendsScrollsOverEveryLine) {
    // The appends come while the list's paints are held (its updates off), as in a run, which
    // leaves the range behind; nothing between them and the input brings it up to date.
    const int wheelRows = std::min(QApplication::wheelScrollLines(), 13);
    const struct {
        const char* what;
        std::function<void(TListBox&)> act;
        int topIndex;
        int itemIndex;
    } cases[] = {
        {"End key", [](TListBox& list) { QTest::keyClick(&list, Qt::Key_End); }, 13, 19},
        {"SetItemIndex", [](TListBox& list) { list.SetItemIndex(15); }, 9, 15},
        {"wheel over the lines", [](TListBox& list) { WheelDown(list.viewport()); }, wheelRows, -1},
        {"wheel over the scroll bar", [](TListBox& list) { WheelDown(list.verticalScrollBar()); },
         wheelRows, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto list = std::make_unique<TListBox>();
        Dress(*list);
        list->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
        list->setUpdatesEnabled(false);
        Fill(*list, 20);
        ASSERT_EQ(list->verticalScrollBar()->maximum(), 0);
        list->setUpdatesEnabled(true);
        c.act(*list);
        EXPECT_EQ(list->TopIndex(), c.topIndex);
        EXPECT_EQ(list->ItemIndex(), c.itemIndex);
        EXPECT_EQ(list->verticalScrollBar()->maximum(), 13);
    }
}

TEST_F(ListBoxTest, PaintsEachLineInItsRowAndNothingBelow) {
    Fill(3);
    QCoreApplication::processEvents();
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(Inked(list_.ItemRect(row))) << row;
    EXPECT_FALSE(
        Inked(QRect(0, 3 * 13, list_.viewport()->width(), list_.viewport()->height() - 3 * 13)));

    list_.SetItemHeight(26);
    QCoreApplication::processEvents();
    EXPECT_EQ(list_.ItemRect(1), QRect(0, 26, list_.viewport()->width(), 26));
    EXPECT_TRUE(Inked(list_.ItemRect(2)));
    EXPECT_FALSE(
        Inked(QRect(0, 3 * 26, list_.viewport()->width(), list_.viewport()->height() - 3 * 26)));
}

} // namespace
