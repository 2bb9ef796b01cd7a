// SPDX-License-Identifier: MIT
// The form's layout and fonts: designed places, every caption whole, scaling with the screen.
#include "CompileUnit.h"
#include "FormMetrics.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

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

void ExpectPlaced(const QWidget* widget, const QRect& designed) {
    EXPECT_EQ(widget->geometry(), designed) << widget->objectName().toStdString();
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

// Every caption whole, in its designed place and width, at the form's character height, measured
// with the window's own font; on a screen of any pixels per inch.
TEST_F(WindowTest, EveryCaptionFitsItsDesignedRoom) {
    const qreal dpis[] = {96, 120, 144, 192, 96};
    for (qreal dpi : dpis) {
        SCOPED_TRACE(dpi);
        ScaleForm(*form_, dpi);
        QCoreApplication::processEvents();
        const int textHeight = FormTextHeight(dpi);
        const QRect client = form_->Label2->parentWidget()->rect();
        for (const auto& control : DesignedControls) {
            auto* label = qobject_cast<QLabel*>(form_->findChild<QWidget*>(control.name));
            if (!label)
                continue;
            SCOPED_TRACE(control.name);
            const QRect room = ScaleToTextHeight(control.rect, textHeight);
            EXPECT_EQ(label->geometry(), room);
            EXPECT_TRUE(client.contains(label->geometry()));
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                << QFontInfo(label->font()).family().toStdString() << " stretch "
                << label->font().stretch();
            EXPECT_EQ(QFontInfo(label->font()).pixelSize(), qRound(8 * dpi / 72));
        }
    }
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

TEST_F(WindowTest, LargerScreenTextScalesEveryPlaceAndSize) {
    ScaleForm(*form_, 192);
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

TEST(FormMetrics, FitCaptionsNarrowsOnlyAsFarAsNeeded) {
    const QFont font = FormFont(96);
    const QString text = "Images Not Found - These will not be in the .Thm file, they";
    const int natural = QFontMetrics(font).horizontalAdvance(text);

    const QFont roomy = FitCaptions(font, {{text, natural}, {"short", 100}});
    EXPECT_EQ(QFontMetrics(roomy).horizontalAdvance(text), natural);

    const int tight = natural * 85 / 100;
    const QFont narrowed = FitCaptions(font, {{"short", 100}, {text, tight}});
    EXPECT_LE(QFontMetrics(narrowed).horizontalAdvance(text), tight);
    EXPECT_LT(narrowed.stretch(), QFont::Unstretched);
    EXPECT_EQ(QFontInfo(narrowed).pixelSize(), 11);
    // No narrower than it must be.
    QFont wider = narrowed;
    wider.setStretch(narrowed.stretch() + 1);
    EXPECT_GT(QFontMetrics(wider).horizontalAdvance(text), tight);

    // A room no face fits leaves the narrowest readable stretch.
    EXPECT_EQ(FitCaptions(font, {{text, 1}}).stretch(), 50);
}

TEST(FormMetrics, ScaleToTextHeightRoundsToTheNearestPixel) {
    const struct {
        int value;
        int textHeight;
        int scaled;
    } cases[] = {{13, 13, 13}, {8, 16, 10}, {274, 16, 337}, {303, 26, 606}, {1, 20, 2}, {0, 20, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ScaleToTextHeight(c.value, c.textHeight), c.scaled)
            << c.value << " at " << c.textHeight;
    EXPECT_EQ(ScaleToTextHeight(QRect(8, 40, 274, 13), 26), QRect(16, 80, 548, 26));
}

} // namespace
