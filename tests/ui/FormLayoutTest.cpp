// SPDX-License-Identifier: MIT
// The form's layout and fonts: designed places, every caption whole, scaling with the screen.
#include "CompileUnit.h"
#include "FormMetrics.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Positions and sizes of the controls, in pixels for text height 13.
const struct {
    // The objectName that findChild looks up on the form.
    const char* name;
    // The geometry relative to the parent, in pixels when the text is 13 pixels high.
    QRect rect;
} DesignedControls[] = {
    {"Label2", {8, 40, 274, 13}},         {"Label4", {104, 56, 158, 13}},
    {"ListBoxInvalid", {8, 72, 289, 97}}, {"Label3", {8, 184, 86, 13}},
    {"ListBoxValid", {8, 200, 289, 97}},  {"ButtonStart", {16, 304, 75, 25}},
    {"ButtonClose", {216, 304, 75, 25}},
};

// Scales the corner and the size by a whole factor: (8, 40, 274, 13) times 2 gives (16, 80, 548,
// 26).
QRect Times(const QRect& rect, int factor) {
    return QRect(rect.topLeft() * factor, rect.size() * factor);
}

// Compares the widget's geometry within its parent, naming the widget if they differ.
void ExpectPlaced(const QWidget* widget, const QRect& designed) {
    EXPECT_EQ(widget->geometry(), designed) << widget->objectName().toStdString();
}

TEST_F(WindowTest, ControlsTakeTheirDesignedPlacesTextsAndLooks) {
    // The designed rectangles hold only at text height 13, so any other height skips rather than
    // fails. At that height each control's font is expected to be 11 pixels.
    if (FormTextHeight(form_->font()) != 13)
        GTEST_SKIP() << "the form's text is not 13 pixels high here";
    for (const auto& control : DesignedControls) {
        auto* widget = form_->findChild<QWidget*>(control.name);
        ASSERT_NE(widget, nullptr) << control.name;
        ExpectPlaced(widget, control.rect);
        EXPECT_EQ(QFontInfo(widget->font()).pixelSize(), 11) << control.name;
    }
    EXPECT_EQ(form_->windowTitle(), "Compile Theme File");
    EXPECT_EQ(form_->pos(), QPoint(200, 108));
    EXPECT_EQ(form_->size(), QSize(303, 360));
    // The status bar fills the bottom 19 pixels of the 360-pixel-high form: 360 - 19 = 341.
    EXPECT_EQ(form_->StatusBar->geometry(), QRect(0, 341, 303, 19));
    EXPECT_TRUE(form_->StatusBar->isSizeGripEnabled());
    EXPECT_EQ(form_->StatusBar->currentMessage(), "");

    EXPECT_EQ(form_->Label2->text(), "Images Not Found - These will not be in the .Thm file, they");
    EXPECT_EQ(form_->Label4->text(), "will be loaded from disk at runtime");
    EXPECT_EQ(form_->Label3->text(), "Images Converted");
    EXPECT_EQ(form_->ButtonStart->text(), "Start");
    EXPECT_EQ(form_->ButtonClose->text(), "Close");

    // The labels and lists are white on black, while the buttons and status bar must keep the
    // application's palette colours.
    const QPalette system = QApplication::palette();
    for (QLabel* label : {form_->Label2, form_->Label3, form_->Label4})
        EXPECT_EQ(label->palette().color(QPalette::WindowText), Qt::white);
    // The labels' parent is the client area; its black fill is drawn only because
    // autoFillBackground is on.
    EXPECT_EQ(form_->Label2->parentWidget()->palette().color(QPalette::Window), Qt::black);
    EXPECT_TRUE(form_->Label2->parentWidget()->autoFillBackground());
    for (TListBox* list : {form_->ListBoxInvalid, form_->ListBoxValid}) {
        EXPECT_EQ(list->palette().color(QPalette::Base), Qt::black);
        EXPECT_EQ(list->palette().color(QPalette::Text), Qt::white);
        EXPECT_EQ(list->frameShadow(), QFrame::Plain);
        // The list rows are as high as the text, 13 pixels.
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
    // The scan returns to 96 at the end, so scaling back down after 192 is checked too.
    const qreal dpis[] = {96, 120, 144, 192, 96};
    for (qreal dpi : dpis) {
        SCOPED_TRACE(dpi);
        ScaleForm(*form_, dpi);
        QCoreApplication::processEvents();
        // The expected text height comes from FormFont for this dpi rather than from the labels,
        // so a label whose font went wrong still fails.
        const int textHeight = QFontMetrics(FormFont(dpi)).height();
        const QRect client = form_->Label2->parentWidget()->rect();
        for (const auto& control : DesignedControls) {
            auto* label = qobject_cast<QLabel*>(form_->findChild<QWidget*>(control.name));
            // Only the labels are checked here; the lists and buttons are skipped.
            if (!label)
                continue;
            SCOPED_TRACE(control.name);
            const QRect room = ScaleToTextHeight(control.rect, textHeight);
            EXPECT_EQ(label->geometry(), room);
            EXPECT_TRUE(client.contains(label->geometry()));
            // The face and stretch are printed because FitCaptions may narrow the stretch to make
            // a caption fit.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                << QFontInfo(label->font()).family().toStdString() << " stretch "
                << label->font().stretch();
            // For example, at 120 dpi: 8 * 120 / 72 = 13.33, which rounds to 13.
            EXPECT_EQ(QFontInfo(label->font()).pixelSize(), qRound(8 * dpi / 72));
        }
    }
}

// Converted to one format, so that pixel() reads and whole-image comparisons do not depend on what
// grab returns.
QImage Picture(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// How far the pixels of `with` lie from those of `without`: the ink of what one has and the
// other lacks. The same text drawn whole gives the same ink wherever its widget places it.
qint64 Ink(const QImage& with, const QImage& without) {
    // Loops over the size of `with`, so `without` must be at least as large.
    qint64 ink = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            ink += std::abs(qGray(with.pixel(x, y)) - qGray(without.pixel(x, y)));
    return ink;
}

// Where a frame's white lines cross the picture's row or column at `across`, between `from` and
// `to` (device pixels): the first and the last white pixel.
std::pair<int, int> WhiteSpan(const QImage& shot, Qt::Orientation along, int across, int from,
                              int to) {
    // Stays (-1, -1) when no pixel is lighter than grey 200.
    int first = -1, last = -1;
    // The range is clamped to the picture, so a margin past its edge cannot read outside it.
    to = std::min(to, along == Qt::Horizontal ? shot.width() : shot.height());
    for (int at = std::max(0, from); at < to; ++at) {
        const QRgb pixel =
            along == Qt::Horizontal ? shot.pixel(at, across) : shot.pixel(across, at);
        if (qGray(pixel) > 200) {
            if (first < 0)
                first = at;
            last = at;
        }
    }
    return {first, last};
}

// On the screen the window gets (the pixels per inch, the device pixel ratio and the fonts this
// process was started with: see tests/ui/CMakeLists.txt), every box is as large as its designed
// size times the text height over 13, and no text is cut.
TEST_F(WindowTest, BoxesGrowWithTheTextHeightAndNothingIsClipped) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen->logicalDotsPerInchY();
    // The settings of the run reached the window.
    if (const QByteArray fontDpi = qgetenv("QT_FONT_DPI");
        !fontDpi.isEmpty() && qgetenv("QT_ENABLE_HIGHDPI_SCALING") == "0") {
        // Only when scaling is off does the logical dpi equal QT_FONT_DPI exactly.
        ASSERT_EQ(dpi, fontDpi.toDouble());
    }
    if (const QByteArray factor = qgetenv("QT_SCALE_FACTOR"); !factor.isEmpty()) {
        ASSERT_EQ(screen->devicePixelRatio(), factor.toDouble());
    }
    QCoreApplication::processEvents();

    EXPECT_EQ(QFontInfo(form_->font()).pixelSize(), qRound(8 * dpi / 72));
    const int textHeight = QFontMetrics(form_->font()).height();
    // The line height includes the font's full height, so it is never below its pixel size.
    EXPECT_GE(textHeight, qRound(8 * dpi / 72));
    for (const auto& control : DesignedControls)
        ExpectPlaced(form_->findChild<QWidget*>(control.name),
                     ScaleToTextHeight(control.rect, textHeight));
    // For example, at text height 26: 303 becomes 606 and 360 becomes 720.
    const QSize client(ScaleToTextHeight(303, textHeight), ScaleToTextHeight(360, textHeight));
    EXPECT_EQ(form_->size(), client);
    EXPECT_EQ(form_->StatusBar->height(), ScaleToTextHeight(19, textHeight));
    auto* scroller = form_->findChild<QScrollArea*>();
    // At the scaled size the content fits, so neither scroll bar shows.
    EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());

    // The picture: each list box's frame drawn where its scaled place is.
    const QImage shot = Picture(form_.get());
    // The picture is in device pixels, so each logical rectangle below is multiplied by the ratio
    // and rounded.
    const qreal ratio = shot.devicePixelRatio();
    EXPECT_EQ(shot.size(), client * ratio);
    for (TListBox* list : {form_->ListBoxInvalid, form_->ListBoxValid}) {
        SCOPED_TRACE(list->objectName().toStdString());
        // Mapped to form coordinates, since the lists sit inside the scroll area's client widget.
        const QRect box(list->mapTo(form_.get(), QPoint(0, 0)), list->size());
        const QRect device(qRound(box.left() * ratio), qRound(box.top() * ratio),
                           qRound(box.width() * ratio), qRound(box.height() * ratio));
        // A margin of 3 logical pixels is searched on each side, so white outside the frame would
        // widen the span. At ratio 1, ListBoxInvalid at x 8, width 289, must give exactly (8,
        // 296).
        const int margin = qRound(3 * ratio);
        EXPECT_EQ(WhiteSpan(shot, Qt::Horizontal, device.center().y(), device.left() - margin,
                            device.right() + margin),
                  std::make_pair(device.left(), device.right()));
        EXPECT_EQ(WhiteSpan(shot, Qt::Vertical, device.center().x(), device.top() - margin,
                            device.bottom() + margin),
                  std::make_pair(device.top(), device.bottom()));
    }

    // Each caption is drawn whole: the same pixels as a twin twice its size, which has no ink
    // beyond them.
    QWidget* clientWidget = form_->Label2->parentWidget();
    for (QLabel* label : {form_->Label2, form_->Label4, form_->Label3}) {
        SCOPED_TRACE(label->objectName().toStdString());
        // The twin has the same text, alignment and palette at the label's position, with twice
        // its size. If the label were cutting its text, the twin would show more ink than the
        // label.
        QLabel twin(clientWidget);
        twin.setAlignment(label->alignment());
        twin.setPalette(label->palette());
        twin.setGeometry(QRect(label->pos(), label->size() * 2));
        twin.setText(label->text());
        twin.show();
        const QImage whole = Picture(&twin);
        const QImage shown = Picture(label);
        const QRect own(QPoint(0, 0), shown.size());
        // The label's picture must equal the twin's top-left corner of the same size.
        EXPECT_EQ(whole.copy(own), shown);
        twin.setText(QString());
        const QImage empty = Picture(&twin);
        // Some ink is required, so a label that draws nothing cannot pass the comparison below.
        EXPECT_GT(Ink(shown, empty.copy(own)), 0);
        // Equal ink means the twin has nothing beyond the label's own area.
        EXPECT_EQ(Ink(whole, empty), Ink(shown, empty.copy(own)));
    }

    // A list line with the tallest and the lowest marks, and a status text, against twins three
    // times as high.
    const QString line = QStringLiteral("ÅÉgjpqy_|");
    // A throwaway list styled and placed like ListBoxInvalid, holding one line. The function
    // returns how much ink that line adds to the empty list.
    auto listInk = [&](int itemHeight) {
        TListBox list(clientWidget);
        list.setFrameStyle(form_->ListBoxInvalid->frameStyle());
        list.setPalette(form_->ListBoxInvalid->palette());
        list.setGeometry(form_->ListBoxInvalid->geometry());
        list.SetItemHeight(itemHeight);
        list.show();
        const QImage empty = Picture(&list);
        list.AddItem(line);
        return Ink(Picture(&list), empty);
    };
    // If the line were clipped at the normal item height, the triple-height row would show more
    // ink.
    EXPECT_EQ(listInk(form_->ListBoxInvalid->ItemHeight()),
              listInk(3 * form_->ListBoxInvalid->ItemHeight()));
    const QString status = QStringLiteral("Creating Temporary Files");
    auto statusInk = [&](QStatusBar* bar) {
        bar->clearMessage();
        const QImage empty = Picture(bar);
        bar->showMessage(status);
        return Ink(Picture(bar), empty);
    };
    // A status bar three times as high as the form's, so its message has room to show in full.
    QStatusBar tallStatus(form_.get());
    tallStatus.setGeometry(0, 0, form_->StatusBar->width(), 3 * form_->StatusBar->height());
    tallStatus.show();
    // Lets the new bar settle before it is grabbed.
    QCoreApplication::processEvents();
    EXPECT_EQ(statusInk(form_->StatusBar), statusInk(&tallStatus));

    // A button's text inside the room its style leaves for it.
    for (QPushButton* button : {form_->ButtonStart, form_->ButtonClose}) {
        QStyleOptionButton option;
        option.initFrom(button);
        // The rectangle the style leaves for the button's label, inside its bevel and margins.
        const QRect room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QRect text = button->fontMetrics().boundingRect(button->text());
        EXPECT_LE(text.width(), room.width()) << button->text().toStdString();
        EXPECT_LE(button->fontMetrics().height(), room.height()) << button->text().toStdString();
    }
}

TEST_F(WindowTest, StartHasFocusAndTabGoesStartCloseInvalidValid) {
    // The form is made active first, since focus is reported only for an active window.
    QApplication::setActiveWindow(form_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    EXPECT_EQ(QApplication::focusWidget(), form_->ButtonStart);
    // Four Tab presses go around the whole chain, ending back on Start.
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

    // Smaller than the 303 x 360 design, so both scroll bars appear. The controls keep their
    // places, and the status bar stays at the bottom across the full width, outside the scrolled
    // area.
    form_->resize(150, 120);
    QCoreApplication::processEvents();
    EXPECT_TRUE(scroller->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scroller->verticalScrollBar()->isVisible());
    EXPECT_EQ(form_->ButtonStart->geometry(), start);
    // bottom() is the last row, height - 1; likewise 499 for a height of 500 below.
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
    // Twice the pixels per inch: the text about twice as high as at 96, whatever the face.
    const int textHeight = form_->fontMetrics().height();
    // A tolerance of 2 pixels, because a face's height need not double exactly when its size
    // doubles.
    ASSERT_NEAR(textHeight, 2 * QFontMetrics(FormFont(96)).height(), 2);
    for (const auto& control : DesignedControls)
        ExpectPlaced(form_->findChild<QWidget*>(control.name),
                     ScaleToTextHeight(control.rect, textHeight));
    const QSize client(ScaleToTextHeight(303, textHeight), ScaleToTextHeight(360, textHeight));
    EXPECT_EQ(form_->size(), client);
    const int statusHeight = ScaleToTextHeight(19, textHeight);
    EXPECT_EQ(form_->StatusBar->geometry(),
              QRect(0, client.height() - statusHeight, client.width(), statusHeight));
    // The list rows follow the scaled text height.
    EXPECT_EQ(form_->ListBoxValid->ItemHeight(), textHeight);
    // Only at exactly 26 is the factor a whole 2, where scaling must agree with Times.
    if (textHeight == 26)
        for (const auto& control : DesignedControls)
            ExpectPlaced(form_->findChild<QWidget*>(control.name), Times(control.rect, 2));
}

TEST(FormMetrics, TextHeightAndFontFollowTheScreen) {
    const struct {
        qreal dpi;
        int pixelSize;
    } cases[] = {{96, 11}, {120, 13}, {144, 16}, {192, 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        const QFont font = FormFont(c.dpi);
        EXPECT_EQ(font.pixelSize(), c.pixelSize);
        EXPECT_FALSE(font.bold());
        EXPECT_FALSE(font.italic());
    }
    const QFontInfo face(FormFont(96));
    // The sans-serif style hint is required only when that face is not installed, so that a
    // fallback face still looks alike.
    if (!QFontDatabase::families().contains("MS Sans Serif")) {
        EXPECT_EQ(face.styleHint(), QFont::SansSerif);
    }
    EXPECT_EQ(face.pixelSize(), 11);
}

TEST(FormMetrics, FitCaptionsNarrowsOnlyAsFarAsNeeded) {
    const QFont font = FormFont(96);
    const QString text = "Images Not Found - These will not be in the .Thm file, they";
    const int natural = QFontMetrics(font).horizontalAdvance(text);

    // When every caption has room, the font is left so that the text keeps its natural width.
    const QFont roomy = FitCaptions(font, {{text, natural}, {"short", 100}});
    EXPECT_EQ(QFontMetrics(roomy).horizontalAdvance(text), natural);

    // 85 percent of the natural width forces narrowing. Here the tight caption comes second, so it
    // is found wherever it sits in the list.
    const int tight = natural * 85 / 100;
    const QFont narrowed = FitCaptions(font, {{"short", 100}, {text, tight}});
    EXPECT_LE(QFontMetrics(narrowed).horizontalAdvance(text), tight);
    EXPECT_LT(narrowed.stretch(), QFont::Unstretched);
    // Narrowing changes only the stretch, never the pixel size.
    EXPECT_EQ(QFontInfo(narrowed).pixelSize(), 11);
    // No narrower than it must be.
    QFont wider = narrowed;
    // One step wider already overflows, so the stretch chosen is the widest that fits.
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
    // Each edge and size is scaled separately; at 26, the factor is exactly 2.
    EXPECT_EQ(ScaleToTextHeight(QRect(8, 40, 274, 13), 26), QRect(16, 80, 548, 26));
}

} // namespace
