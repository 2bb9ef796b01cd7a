#include "ListBox.h"

#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A list box as the window has it: 289 x 97 with a flat one-pixel border, white on black.
class ListBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        list_.setFrameStyle(QFrame::Box | QFrame::Plain);
        list_.setLineWidth(1);
        QPalette palette = list_.palette();
        palette.setColor(QPalette::Base, Qt::black);
        palette.setColor(QPalette::Text, Qt::white);
        list_.setPalette(palette);
        list_.resize(289, 97);
        list_.show();
    }

    void Fill(int count) {
        for (int row = 0; row < count; ++row)
            ASSERT_TRUE(list_.AddItem(QStringLiteral("Key%1=file%1.bmp").arg(row)));
    }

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
    // 95 pixels inside the border hold 7 whole rows of 13.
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
