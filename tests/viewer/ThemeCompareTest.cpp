// SPDX-License-Identifier: MIT
// The theme beside another theme file: each row marked as themetool diff finds the two, and a
// changed picture shown beside the other theme's.
#include "ViewerSupport.h"

#include <QApplication>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

namespace fs = std::filesystem;
using testsupport::HandMadeTheme;
using testsupport::ScratchDir;
using testsupport::WriteFile;

TEST(ViewerThemeCompare, MarksEachRowAsTheOtherThemeDiffers) {
    ScratchDir scratch;
    WriteFile(scratch / "old.thm",
              HandMadeTheme({{"Edit=edit.bmp", Encoded(TestPicture(4, 3), "bmp")},
                             {"Keep=keep.bmp", "kept"},
                             {"Stray=stray.bmp", "gone with the old"}},
                            {"Name=x", "Edit=edit.bmp", "Keep=keep.bmp", "Gone=1", "Pack=p.wav"}));
    WriteFile(scratch / "new.thm",
              HandMadeTheme({{"Edit=edit.bmp", Encoded(TestPicture(6, 2), "bmp")},
                             {"Keep=keep.bmp", "kept"},
                             {"Pack=p.wav", TestWav(1, 8000, 8, 10)},
                             {"Extra=extra.bmp", "new and on no line"}},
                            {"Name=x", "Edit=edit.bmp", "Keep=keep.bmp", "New=1", "Pack=p.wav"}));
    ViewerWindow window;
    window.resize(1000, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(OpenIn(window, scratch / "new.thm"));
    QSignalSpy compared(&window, &ViewerWindow::ComparisonDone);
    window.CompareWithTheme(QString::fromStdString((scratch / "old.thm").string()));
    ASSERT_TRUE(compared.wait(20000));
    ASSERT_TRUE(compared.front().front().toBool()) << Note(window, "Problem").toStdString();

    std::map<std::string, std::string> marked;
    const ThemeFilterModel& lines = Lines(window);
    for (int row = 0; row < lines.rowCount(); ++row)
        if (const QString mark = lines.index(row, ThemeModel::kFolderColumn).data().toString();
            !mark.isEmpty())
            marked[lines.index(row, ThemeModel::kTextColumn).data().toString().toStdString()] =
                mark.toStdString();
    EXPECT_EQ(marked, (std::map<std::string, std::string>{{"Edit=edit.bmp", "bytes changed"},
                                                          {"New=1", "changed"},
                                                          {"Pack=p.wav", "packed in new"},
                                                          {"Extra=extra.bmp", "only in new"}}));
    EXPECT_EQ(Note(window, "Differences from the folder on no line").toStdString(),
              "removed: line 4: Gone=1\nonly in old: Stray=stray.bmp");
    EXPECT_EQ(lines.headerData(ThemeModel::kFolderColumn, Qt::Horizontal).toString(),
              "Against old.thm");

    // The changed picture beside the one the other theme packs; an unchanged one alone.
    auto& before = Find<QWidget>(window, "before");
    auto& table = Find<QTableView>(window, "lines");
    table.setCurrentIndex(lines.index(1, 0));
    WaitForEntry(window);
    QApplication::processEvents();
    EXPECT_TRUE(before.isVisible());
    EXPECT_EQ(before.size(), QSize(4, 3));
    EXPECT_EQ(Find<QWidget>(window, "picture").size(), QSize(6, 2));
    table.setCurrentIndex(lines.index(2, 0));
    WaitForEntry(window);
    EXPECT_FALSE(before.isVisible());
}

TEST(ViewerThemeCompare, AnotherFileThatIsNoThemeIsToldPlainly) {
    ScratchDir scratch;
    WriteFile(scratch / "t.thm", HandMadeTheme({}, {"A=1"}));
    WriteFile(scratch / "other.thm", "not a theme");
    ViewerWindow window;
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    for (const fs::path& other : {scratch / "other.thm", scratch / "missing.thm"}) {
        SCOPED_TRACE(other.string());
        QSignalSpy compared(&window, &ViewerWindow::ComparisonDone);
        window.CompareWithTheme(QString::fromStdString(other.string()));
        ASSERT_TRUE(compared.wait(20000));
        EXPECT_FALSE(compared.front().front().toBool());
        EXPECT_TRUE(Note(window, "Problem").contains(QString::fromStdString(other.string())))
            << Note(window, "Problem").toStdString();
        EXPECT_EQ(Lines(window).rowCount(), 1);
    }
}

} // namespace
