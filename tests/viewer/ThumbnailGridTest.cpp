// SPDX-License-Identifier: MIT
// The Pictures tab: a thumbnail for each packed picture, made only as its cell is painted, and
// its selection in step with the lines.
#include "ViewerSupport.h"

#include "Thumbnail.h"
#include "ThumbnailProvider.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <set>

namespace {

namespace fs = std::filesystem;
using testsupport::HandMadeTheme;
using testsupport::PackedFiles;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// The theme rows whose thumbnails were announced as made.
std::set<qint64> Announced(const QSignalSpy& changed, const QAbstractProxyModel& model) {
    std::set<qint64> rows;
    for (const QList<QVariant>& signal : changed) {
        const auto roles = signal.at(2).value<QList<int>>();
        if (roles.contains(Qt::DecorationRole))
            rows.insert(model.mapToSource(signal.at(0).toModelIndex()).row());
    }
    return rows;
}

// Whether the cell of `row` has its thumbnail, or says why it has none.
bool Made(const QAbstractItemModel& model, int row) {
    const QModelIndex cell = model.index(row, ThemeModel::kPictureColumn);
    return !cell.data(Qt::DecorationRole).isNull() ||
           !cell.data(ThemeModel::kThumbnailProblemRole).toString().isEmpty();
}

// Paints the grid until every cell in view has its thumbnail.
void PaintAll(QListView& grid) {
    for (int pass = 0; pass < 2000; ++pass) {
        grid.viewport()->repaint();
        bool all = true;
        const QRect view = grid.viewport()->rect();
        for (int row = 0; row < grid.model()->rowCount() && all; ++row)
            if (grid.visualRect(grid.model()->index(row, grid.modelColumn())).intersects(view))
                all = Made(*grid.model(), row);
        if (all)
            return;
        QTest::qWait(5);
    }
    FAIL() << "the grid's thumbnails were not made";
}

// The shown rows whose cells lie, at least in part, inside the grid's viewport.
std::vector<int> RowsInView(QListView& grid) {
    std::vector<int> rows;
    const QRect view = grid.viewport()->rect();
    for (int row = 0; row < grid.model()->rowCount(); ++row)
        if (grid.visualRect(grid.model()->index(row, grid.modelColumn())).intersects(view))
            rows.push_back(row);
    return rows;
}

// The window with the Pictures tab shown over `theme`, once both filters are done.
QListView& ShowPictures(ViewerWindow& window, const fs::path& theme) {
    window.resize(900, 500);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !OpenIn(window, theme))
        throw std::runtime_error("the theme is not shown");
    auto& grid = Find<QListView>(window, "pictures");
    Find<QTabWidget>(window, "views").setCurrentWidget(&grid);
    QApplication::processEvents();
    return grid;
}

QImage Thumbnail(const QAbstractItemModel& model, int row) {
    return model.index(row, ThemeModel::kPictureColumn).data(Qt::DecorationRole).value<QImage>();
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
    QListView& grid = ShowPictures(window, scratch / "t.thm");
    ThemeFilterModel& pictures = Pictures(window);

    // Each packed file named as a picture, the one no line stands for too; not the sound, not
    // the line whose file was missing.
    const struct {
        qint64 themeRow;
        QImage picture; // null: does not decode
    } expected[] = {{1, small},
                    {4, FitThumbnail(wide, ThumbnailProvider::kThumbnailSize)},
                    {5, QImage()},
                    {6, red},
                    {7, small}};
    ASSERT_EQ(pictures.rowCount(), static_cast<int>(std::size(expected)));
    PaintAll(grid);
    for (int row = 0; row < pictures.rowCount(); ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(ShownRows(pictures)[static_cast<size_t>(row)], expected[row].themeRow);
        ASSERT_TRUE(Made(pictures, row));
        const QImage made = Thumbnail(pictures, row);
        ASSERT_EQ(made.isNull(), expected[row].picture.isNull());
        if (made.isNull())
            continue;
        const QImage want = expected[row].picture.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(made.size(), want.size());
        if (row == 0) {
            EXPECT_EQ(made.convertToFormat(QImage::Format_RGB32), want);
        }
    }
    EXPECT_EQ(Thumbnail(pictures, 1).size(), QSize(96, 48));
    EXPECT_FALSE(pictures.index(2, ThemeModel::kPictureColumn)
                     .data(ThemeModel::kThumbnailProblemRole)
                     .toString()
                     .isEmpty());

    // What was painted: the red picture's cell shows red at its middle.
    const QImage shot = grid.viewport()->grab().toImage();
    const QRect cell = grid.visualRect(pictures.index(3, grid.modelColumn()));
    const QPoint middle(cell.center().x(), cell.top() + 6 + ThumbnailProvider::kThumbnailSize / 2);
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
    QListView& grid = ShowPictures(window, scratch / "t.thm");
    ThemeFilterModel& pictures = Pictures(window);
    ASSERT_EQ(grid.model()->rowCount(), 600);
    QSignalSpy changed(&pictures, &QAbstractItemModel::dataChanged);

    PaintAll(grid);
    const std::vector<int> first = RowsInView(grid);
    ASSERT_FALSE(first.empty());
    ASSERT_LT(first.size(), 200u);
    // The cells of a line of the grid: the view may lay out one line more than it shows.
    int perLine = 0;
    while (grid.visualRect(pictures.index(perLine, grid.modelColumn())).top() ==
           grid.visualRect(pictures.index(0, grid.modelColumn())).top())
        ++perLine;
    auto made = [&] { return Announced(changed, pictures); };
    for (int row : first)
        EXPECT_TRUE(made().count(row)) << row;
    EXPECT_LE(*made().rbegin(), first.back() + perLine);

    grid.scrollToBottom();
    PaintAll(grid);
    const std::vector<int> last = RowsInView(grid);
    ASSERT_FALSE(last.empty());
    ASSERT_GT(last.front(), first.back() + perLine);
    for (int row : last)
        EXPECT_TRUE(made().count(row)) << row;
    // Nothing between the two screens was made.
    for (qint64 row : made())
        EXPECT_TRUE(row <= first.back() + perLine || row >= last.front() - perLine) << row;

    // Back at the top, the kept thumbnails are drawn again without being made again.
    changed.clear();
    grid.scrollToTop();
    PaintAll(grid);
    EXPECT_TRUE(Announced(changed, pictures).empty());
}

// Thumbnails asked for but not started when the grid scrolls past them are never made: a pool
// thread starts the next one only once the window has taken the last, so right after a paint
// at most one a thread has started.
TEST(ViewerGrid, ThumbnailsScrolledPastBeforeTheyStartAreNotMade) {
    ScratchDir scratch;
    PackedFiles packed;
    std::vector<std::string> lines;
    for (int i = 0; i < 600; ++i) {
        lines.push_back("Picture" + std::to_string(i) + "=p" + std::to_string(i) + ".bmp");
        packed.push_back({lines.back(), Encoded(TestPicture(40, 30), "bmp")});
    }
    WriteFile(scratch / "t.thm", HandMadeTheme(packed, lines));
    ViewerWindow window;
    window.resize(900, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    ThemeFilterModel& pictures = Pictures(window);
    QSignalSpy changed(&pictures, &QAbstractItemModel::dataChanged);
    auto& grid = Find<QListView>(window, "pictures");
    // Shown, painted once and scrolled to its end with no event handled in between.
    Find<QTabWidget>(window, "views").setCurrentWidget(&grid);
    grid.viewport()->repaint();
    const std::vector<int> first = RowsInView(grid);
    ASSERT_GT(first.size(), 1u);
    grid.scrollToBottom();
    PaintAll(grid);
    QTest::qWait(200);
    const std::vector<int> last = RowsInView(grid);
    ASSERT_GT(last.front(), first.back());
    std::set<qint64> fromFirst;
    for (qint64 row : Announced(changed, pictures))
        if (row <= first.back())
            fromFirst.insert(row);
    EXPECT_LE(static_cast<int>(fromFirst.size()), QThread::idealThreadCount());
    if (QThread::idealThreadCount() < static_cast<int>(first.size())) {
        EXPECT_LT(fromFirst.size(), first.size());
    }
    for (int row : last)
        EXPECT_TRUE(Made(pictures, row)) << row;
}

// A paint never decodes: it draws placeholders for the thumbnails not made yet, which are made
// off the window's thread and announced, each reading its own packed file.
TEST(ViewerGrid, APaintDrawsPlaceholdersAndTheThumbnailsFollow) {
    ScratchDir scratch;
    PackedFiles packed;
    std::vector<std::string> lines;
    const std::string large = Encoded(TestPicture(1300, 1100), "bmp");
    for (int i = 0; i < 6; ++i) {
        lines.push_back("Large" + std::to_string(i) + "=large" + std::to_string(i) + ".bmp");
        packed.push_back({lines.back(), large});
    }
    lines.push_back("Small=small.bmp");
    packed.push_back({lines.back(), Encoded(TestPicture(7, 5), "bmp")});
    WriteFile(scratch / "t.thm", HandMadeTheme(packed, lines));
    ViewerWindow window;
    QListView& grid = ShowPictures(window, scratch / "t.thm");
    ThemeFilterModel& pictures = Pictures(window);
    QSignalSpy changed(&pictures, &QAbstractItemModel::dataChanged);

    grid.viewport()->repaint();
    // Announcements come through the event loop, so none can have come during the paint.
    EXPECT_EQ(changed.count(), 0);
    PaintAll(grid);
    EXPECT_EQ(Announced(changed, pictures).size(), 7u);
    EXPECT_EQ(Thumbnail(pictures, 0).size(), QSize(96, 81));
    EXPECT_EQ(Thumbnail(pictures, 6).size(), QSize(7, 5));
}

TEST(ViewerGrid, SelectionIsInStepWithTheLines) {
    ScratchDir scratch;
    const PackedFiles packed = {{"A=a.bmp", Encoded(TestPicture(3, 3), "bmp")},
                                {"B=b.wav", TestWav(1, 8000, 8, 10)},
                                {"C=c.bmp", Encoded(TestPicture(5, 4), "bmp")}};
    WriteFile(scratch / "t.thm",
              HandMadeTheme(packed, {"Name=x", "A=a.bmp", "B=b.wav", "Plain", "C=c.bmp"}));
    ViewerWindow window;
    QListView& grid = ShowPictures(window, scratch / "t.thm");
    auto& table = Find<QTableView>(window, "lines");
    auto& views = Find<QTabWidget>(window, "views");

    // A picture chosen in the grid is the line chosen in the list, and is shown.
    grid.setCurrentIndex(Pictures(window).index(1, grid.modelColumn()));
    EXPECT_EQ(table.currentIndex().row(), 4);
    WaitForEntry(window);
    EXPECT_TRUE(Note(window, "Entry details").startsWith(QStringLiteral("5 \u00d7 4, BMP")))
        << Note(window, "Entry details").toStdString();
    EXPECT_EQ(window.SelectedThemeRows(), (std::vector<qint64>{4}));

    // A line chosen in the list is the picture chosen in the grid; a line that is no picture
    // leaves nothing chosen there.
    views.setCurrentWidget(&table);
    table.selectRow(1);
    EXPECT_EQ(grid.currentIndex().row(), 0);
    EXPECT_EQ(grid.selectionModel()->selectedRows(grid.modelColumn()).size(), 1);
    table.selectRow(2);
    EXPECT_TRUE(grid.selectionModel()->selectedIndexes().isEmpty());
    WaitForEntry(window);
    EXPECT_TRUE(Note(window, "Entry details").startsWith("WAV"))
        << Note(window, "Entry details").toStdString();

    // Both pictures selected in the list are selected in the grid.
    table.selectAll();
    views.setCurrentWidget(&grid);
    EXPECT_EQ(window.SelectedThemeRows(), (std::vector<qint64>{1, 4}));
}

} // namespace
