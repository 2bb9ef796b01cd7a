// SPDX-License-Identifier: MIT
// The Pictures tab: a thumbnail for each packed picture, made only as its cell is painted, and
// its selection in step with the lines.
#include "ViewerSupport.h"

#include "EntryView.h"
#include "Thumbnail.h"
#include "ThumbnailGrid.h"

#include <QApplication>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testsupport::HandMadeTheme;
using testsupport::PackedFiles;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// Paints the grid until no cell is left as a placeholder.
void PaintAll(ThumbnailGrid& grid) {
    for (int pass = 0; pass < 1000; ++pass) {
        grid.viewport()->repaint();
        if (!grid.Pending())
            return;
        QTest::qWait(5);
    }
    FAIL() << "the grid kept leaving cells for later";
}

// The shown rows whose cells lie, at least in part, inside the grid's viewport.
std::vector<int> RowsInView(ThumbnailGrid& grid) {
    std::vector<int> rows;
    const QRect view = grid.viewport()->rect();
    for (int row = 0; row < grid.model()->rowCount(); ++row)
        if (grid.visualRect(grid.model()->index(row, grid.modelColumn())).intersects(view))
            rows.push_back(row);
    return rows;
}

// The window with the Pictures tab shown over `theme`, once both filters are done.
void ShowPictures(ViewerWindow& window, const fs::path& theme) {
    window.resize(900, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(OpenIn(window, theme));
    WaitForFilter(*window.Pictures());
    window.Views()->setCurrentWidget(window.Grid());
    QApplication::processEvents();
}

TEST(ViewerGrid, ShowsAThumbnailOfEachPackedPictureAndOnlyThose) {
    ScratchDir scratch;
    const QImage small = TestPicture(7, 5), wide = TestPicture(300, 150);
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const PackedFiles packed = {{"Small=small.bmp", Encoded(small, "bmp")},
                                {"Click=click.wav", TestWav(1, 8000, 8, 100)},
                                {"Wide=pictures/wide.JPG ", Encoded(wide, "png")},
                                {"Broken=broken.gif", "not a picture"},
                                {"Red=red.bmp", Encoded(red, "bmp")},
                                {"Stray=stray.bmp", Encoded(small, "bmp")}};
    WriteFile(scratch / "t.thm",
              HandMadeTheme(packed, {"Name=Pictures", "Small=small.bmp", "Click=click.wav",
                                     "Missing=missing.bmp", "Wide=pictures/wide.JPG ",
                                     "Broken=broken.gif", "Red=red.bmp"}));
    ViewerWindow window;
    ShowPictures(window, scratch / "t.thm");
    ThumbnailGrid& grid = *window.Grid();
    ThemeModel& pictures = *window.Pictures();

    // Each packed file named as a picture, the one no line stands for too; not the sound, not
    // the line whose file was missing.
    const struct {
        qint64 themeRow;
        QImage picture; // null: does not decode
    } expected[] = {{1, small},
                    {4, FitThumbnail(wide, ThumbnailGrid::kThumbnailSize)},
                    {5, QImage()},
                    {6, red},
                    {7, small}};
    ASSERT_EQ(pictures.rowCount(), static_cast<int>(std::size(expected)));
    PaintAll(grid);
    EXPECT_EQ(grid.Made(), static_cast<qint64>(std::size(expected)));
    for (int row = 0; row < pictures.rowCount(); ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(pictures.ThemeRowAt(row), expected[row].themeRow);
        ASSERT_TRUE(grid.Holds(expected[row].themeRow));
        const QImage made = grid.ThumbnailAt(row)->image;
        ASSERT_EQ(made.isNull(), expected[row].picture.isNull());
        if (made.isNull())
            continue;
        const QImage want = expected[row].picture.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(made.size(), want.size());
        if (row == 0) {
            EXPECT_EQ(made.convertToFormat(QImage::Format_RGB32), want);
        }
    }
    EXPECT_EQ(grid.ThumbnailAt(1)->image.size(), QSize(96, 48));

    // What was painted: the red picture's cell shows red at its middle.
    const QImage shot = grid.viewport()->grab().toImage();
    const QRect cell = grid.visualRect(pictures.index(3, grid.modelColumn()));
    const QPoint middle(cell.center().x(), cell.top() + 6 + ThumbnailGrid::kThumbnailSize / 2);
    EXPECT_EQ(QColor(shot.pixel(middle * shot.devicePixelRatio())), QColor(Qt::red));
}

TEST(ViewerGrid, MakesThumbnailsOnlyAsTheyComeIntoView) {
    ScratchDir scratch;
    PackedFiles packed;
    std::vector<std::string> lines;
    for (int i = 0; i < 600; ++i) {
        QImage picture(12, 12, QImage::Format_RGB32);
        picture.fill(QColor(i % 256, (i * 7) % 256, 90));
        lines.push_back("Picture" + std::to_string(i) + "=p" + std::to_string(i) + ".bmp");
        packed.push_back({lines.back(), Encoded(picture, "bmp")});
    }
    WriteFile(scratch / "t.thm", HandMadeTheme(packed, lines));
    ViewerWindow window;
    ShowPictures(window, scratch / "t.thm");
    ThumbnailGrid& grid = *window.Grid();
    ASSERT_EQ(grid.model()->rowCount(), 600);

    PaintAll(grid);
    const std::vector<int> first = RowsInView(grid);
    ASSERT_FALSE(first.empty());
    ASSERT_LT(first.size(), 200u);
    EXPECT_EQ(grid.Made(), static_cast<qint64>(first.size()));
    for (int row : first)
        EXPECT_TRUE(grid.Holds(row)) << row;

    grid.scrollToBottom();
    PaintAll(grid);
    const std::vector<int> last = RowsInView(grid);
    ASSERT_FALSE(last.empty());
    ASSERT_GT(last.front(), first.back());
    EXPECT_EQ(grid.Made(), static_cast<qint64>(first.size() + last.size()));
    for (int row : last)
        EXPECT_TRUE(grid.Holds(row)) << row;
    // Nothing between the two screens was made.
    for (int row = first.back() + 1; row < last.front(); ++row)
        ASSERT_FALSE(grid.Holds(row)) << row;

    // Back at the top, the kept thumbnails are drawn again without being made again.
    grid.scrollToTop();
    PaintAll(grid);
    EXPECT_EQ(grid.Made(), static_cast<qint64>(first.size() + last.size()));
}

// Large pictures take longer to make than a paint may spend: a paint makes some, leaves the
// others as placeholders and paints again, until every cell in view has its thumbnail.
TEST(ViewerGrid, APaintLeavesCellsForLaterOnceItsTimeIsSpent) {
    ScratchDir scratch;
    PackedFiles packed;
    std::vector<std::string> lines;
    const std::string large = Encoded(TestPicture(1200, 1200), "png");
    ASSERT_LE(static_cast<qint64>(large.size()), ThumbnailGrid::kInlineBytes);
    for (int i = 0; i < 12; ++i) {
        lines.push_back("Large" + std::to_string(i) + "=large" + std::to_string(i) + ".gif");
        packed.push_back({lines.back(), large});
    }
    WriteFile(scratch / "t.thm", HandMadeTheme(packed, lines));
    ViewerWindow window;
    ShowPictures(window, scratch / "t.thm");
    ThumbnailGrid& grid = *window.Grid();
    const size_t inView = RowsInView(grid).size();
    ASSERT_GE(inView, 4u);

    grid.viewport()->repaint();
    EXPECT_TRUE(grid.Pending());
    EXPECT_LT(grid.Made(), static_cast<qint64>(inView));
    // The next paint is already asked for: the event loop alone brings the rest.
    for (int i = 0; i < 200 && grid.Made() < static_cast<qint64>(inView); ++i)
        QTest::qWait(20);
    EXPECT_EQ(grid.Made(), static_cast<qint64>(inView));
}

// A picture of more bytes than a paint may spend time on is made on a thread: the paint draws
// its placeholder at once, and the thumbnail follows.
TEST(ViewerGrid, APictureOfManyBytesIsMadeOffThePaint) {
    ScratchDir scratch;
    const std::string large = Encoded(TestPicture(1300, 1100), "bmp");
    ASSERT_GT(static_cast<qint64>(large.size()), ThumbnailGrid::kInlineBytes);
    const PackedFiles packed = {{"Small=small.bmp", Encoded(TestPicture(7, 5), "bmp")},
                                {"Large=large.bmp", large},
                                {"Also=also.bmp", Encoded(TestPicture(9, 4), "bmp")}};
    WriteFile(scratch / "t.thm",
              HandMadeTheme(packed, {"Small=small.bmp", "Large=large.bmp", "Also=also.bmp"}));
    ViewerWindow window;
    ShowPictures(window, scratch / "t.thm");
    ThumbnailGrid& grid = *window.Grid();

    grid.viewport()->repaint();
    EXPECT_TRUE(grid.Holds(0));
    EXPECT_TRUE(grid.Holds(2));
    EXPECT_FALSE(grid.Holds(1));
    EXPECT_TRUE(grid.Pending());
    PaintAll(grid);
    ASSERT_TRUE(grid.Holds(1));
    EXPECT_EQ(grid.ThumbnailAt(1)->image.size(), QSize(96, 81));
    EXPECT_EQ(grid.Made(), 3);
}

TEST(ViewerGrid, SelectionIsInStepWithTheLines) {
    ScratchDir scratch;
    const PackedFiles packed = {{"A=a.bmp", Encoded(TestPicture(3, 3), "bmp")},
                                {"B=b.wav", TestWav(1, 8000, 8, 10)},
                                {"C=c.bmp", Encoded(TestPicture(5, 4), "bmp")}};
    WriteFile(scratch / "t.thm",
              HandMadeTheme(packed, {"Name=x", "A=a.bmp", "B=b.wav", "Plain", "C=c.bmp"}));
    ViewerWindow window;
    ShowPictures(window, scratch / "t.thm");
    ThumbnailGrid& grid = *window.Grid();
    QTableView& table = *window.Table();

    // A picture chosen in the grid is the line chosen in the list, and is shown.
    grid.setCurrentIndex(window.Pictures()->index(1, grid.modelColumn()));
    EXPECT_EQ(table.currentIndex().row(), 4);
    EXPECT_EQ(window.Entry()->Content().kind, EntryContent::kImage);
    EXPECT_EQ(window.Entry()->Content().image.size(), QSize(5, 4));
    EXPECT_EQ(window.SelectedThemeRows(), (std::vector<qint64>{4}));

    // A line chosen in the list is the picture chosen in the grid; a line that is no picture
    // leaves nothing chosen there.
    window.Views()->setCurrentWidget(&table);
    table.selectRow(1);
    EXPECT_EQ(grid.currentIndex().row(), 0);
    EXPECT_EQ(grid.selectionModel()->selectedRows(grid.modelColumn()).size(), 1);
    table.selectRow(2);
    EXPECT_TRUE(grid.selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(window.Entry()->Content().kind, EntryContent::kSound);

    // Both pictures selected in the list are selected in the grid.
    table.selectAll();
    window.Views()->setCurrentWidget(&grid);
    EXPECT_EQ(window.SelectedThemeRows(), (std::vector<qint64>{1, 4}));
}

} // namespace
