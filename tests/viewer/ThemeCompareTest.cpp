// SPDX-License-Identifier: MIT
// The theme beside another theme file: each row marked as themetool diff finds the two, and a
// changed picture shown beside the other theme's.
#include "ViewerSupport.h"

#include "ThemeCompare.h"
#include "ThemeTool.h"

#include <QApplication>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testsupport::HandMadeTheme;
using testsupport::PackedFiles;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// The two themes differ in every way a row can. Edit's packed picture goes from 4 × 3 to 6 × 2,
// and Keep is equal. Gone=1 is dropped and New=1 added. Pack=p.wav is on a line in both but packed
// only in new. Stray is packed only in old, and Extra only in new, neither on a line.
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
    // The spy is attached before the comparison starts, so its ComparisonDone cannot be missed.
    // The signal's first argument is whether the comparison succeeded.
    QSignalSpy compared(&window, &ViewerWindow::ComparisonDone);
    window.CompareWithTheme(QString::fromStdString((scratch / "old.thm").string()));
    ASSERT_TRUE(compared.wait(20000));
    ASSERT_TRUE(compared.front().front().toBool()) << Note(window, "Problem").toStdString();

    std::map<std::string, std::string> marked;
    const ThemeFilterModel& lines = Lines(window);
    // Only rows with a mark in the folder column are collected, keyed by their text. Unmarked rows
    // such as Name=x and Keep=keep.bmp stay out. Extra=extra.bmp has a row though it is on no
    // line.
    for (int row = 0; row < lines.rowCount(); ++row)
        if (const QString mark = lines.index(row, ThemeModel::kFolderColumn).data().toString();
            !mark.isEmpty())
            marked[lines.index(row, ThemeModel::kTextColumn).data().toString().toStdString()] =
                mark.toStdString();
    EXPECT_EQ(marked, (std::map<std::string, std::string>{{"Edit=edit.bmp", "bytes changed"},
                                                          {"New=1", "changed"},
                                                          {"Pack=p.wav", "packed in new"},
                                                          {"Extra=extra.bmp", "only in new"}}));
    // Differences with no row of the new theme are listed in a note instead. Gone=1 was the fourth
    // line of old, after Name, Edit and Keep.
    EXPECT_EQ(Note(window, "Differences from the folder on no line").toStdString(),
              "removed: line 4: Gone=1\nonly in old: Stray=stray.bmp");
    // The column header names the other theme by its file name alone.
    EXPECT_EQ(lines.headerData(ThemeModel::kFolderColumn, Qt::Horizontal).toString(),
              "Against old.thm");

    // The changed picture beside the one the other theme packs; an unchanged one alone.
    auto& before = Find<QWidget>(window, "before");
    auto& table = Find<QTableView>(window, "lines");
    // By line order, row 1 is Edit=edit.bmp. Its old 4 × 3 picture must show in "before" beside
    // the new 6 × 2 one. Row 2, Keep=keep.bmp, is unchanged and must hide "before".
    table.setCurrentIndex(lines.index(1, 0));
    WaitForEntry(window);
    // Lets pending events run before visibility and sizes are checked.
    QApplication::processEvents();
    EXPECT_TRUE(before.isVisible());
    EXPECT_EQ(before.size(), QSize(4, 3));
    EXPECT_EQ(Find<QWidget>(window, "picture").size(), QSize(6, 2));
    table.setCurrentIndex(lines.index(2, 0));
    WaitForEntry(window);
    EXPECT_FALSE(before.isVisible());
}

// What keeps a comparison from being made is said in the window as themetool diff says it.
TEST(ViewerThemeCompare, AnotherFileThatIsNoThemeIsToldPlainly) {
    ScratchDir scratch;
    WriteFile(scratch / "t.thm", HandMadeTheme({}, {"A=1"}));
    WriteFile(scratch / "other.thm", "not a theme");
    fs::create_directories(scratch / "folder.thm");
    ViewerWindow window;
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    for (const fs::path& other :
         {scratch / "other.thm", scratch / "missing.thm", scratch / "folder.thm"}) {
        SCOPED_TRACE(other.string());
        std::ostringstream out, err;
        // themetool diff is run on each bad file (not a theme, missing, a directory) to learn the
        // reason it gives. The window must then give the same reason.
        ASSERT_EQ(RunThemeTool({"diff", other.string(), (scratch / "t.thm").string()}, out, err),
                  kExitFailure);
        // "themetool: PATH: REASON"
        std::string reason = err.str();
        // Cuts the path and the ": " after it, then everything from the newline. For example,
        // "themetool: /s/other.thm: REASON\n" becomes "REASON".
        reason = reason.substr(reason.find(other.string()) + other.string().size() + 2);
        reason = reason.substr(0, reason.find('\n'));
        ASSERT_FALSE(reason.empty()) << err.str();

        QSignalSpy compared(&window, &ViewerWindow::ComparisonDone);
        window.CompareWithTheme(QString::fromStdString(other.string()));
        ASSERT_TRUE(compared.wait(20000));
        EXPECT_FALSE(compared.front().front().toBool());
        const QString problem = Note(window, "Problem");
        // The window's Problem note must carry "PATH: REASON" as themetool prints it. The theme
        // already open keeps its single row.
        EXPECT_TRUE(problem.contains(QString::fromStdString(other.string() + ": " + reason)))
            << problem.toStdString() << " lacks " << reason;
        EXPECT_EQ(Lines(window).rowCount(), 1);
    }
}

// The comparison counts the bytes it reads of both themes, and Cancel stops it at its next read,
// even among the packed bytes: it ends with neither marks nor a problem.
TEST(ViewerThemeCompare, CountsWhatItReadsAndStopsAtTheNextReadWhenCancelled) {
    constexpr int kFiles = 16;
    constexpr qint64 kFileBytes = 2 * 1024 * 1024;
    // Both themes pack 16 files of 2 MiB each, so kPacked is 2 × 16 × 2 MiB = 64 MiB.
    constexpr qint64 kPacked = 2 * kFiles * kFileBytes;
    ScratchDir scratch;
    for (const char* name : {"old.thm", "new.thm"}) {
        PackedFiles packed;
        std::vector<std::string> lines;
        for (int n = 0; n < kFiles; ++n) {
            lines.push_back("P" + std::to_string(n) + "=p" + std::to_string(n) + ".bmp");
            // Every packed byte of old is 'o' and of new 'n', so all 16 pictures differ, which
            // matches the expected count of kFiles.
            packed.push_back({lines.back(), std::string(kFileBytes, name[0])});
        }
        WriteFile(scratch / name, HandMadeTheme(packed, lines));
    }
    auto opened = ThemeDocument::Open(QString::fromStdString((scratch / "new.thm").string()));
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const ThemeDocument>>(opened));
    const ThemeDocument& document = *std::get<std::shared_ptr<const ThemeDocument>>(opened);
    const QString other = QString::fromStdString((scratch / "old.thm").string());

    {
        SCOPED_TRACE("to the end: every packed byte of both, within the measure it gave");
        BackgroundJob::Progress progress;
        auto result = CompareWithTheme(document, other, progress);
        ASSERT_TRUE(result && std::holds_alternative<FolderMarks>(*result));
        EXPECT_EQ(std::get<FolderMarks>(*result).differences, kFiles);
        // A full run reads at least every packed byte of both themes, and never more than the
        // total it announced.
        EXPECT_GE(progress.done, kPacked);
        EXPECT_LE(progress.done, progress.total);
    }
    {
        SCOPED_TRACE("cancelled first: nothing read");
        BackgroundJob::Progress progress;
        // With cancel set before the call, the comparison gives no value and reads nothing.
        progress.cancel = true;
        EXPECT_FALSE(CompareWithTheme(document, other, progress).has_value());
        EXPECT_EQ(progress.done, 0);
    }
    // Cancelled among the packed bytes: each theme's reader may end the read it is in, of 1 MiB
    // at most, and reads nothing more. Tried again if the comparison ended before the watcher
    // came to cancel it.
    bool cancelledAmongPackedBytes = false;
    for (int attempt = 0; attempt < 3 && !cancelledAmongPackedBytes; ++attempt) {
        BackgroundJob::Progress progress;
        std::atomic<bool> ended{false};
        qint64 doneAtCancel = 0;
        // The watcher spins until 8 MiB, an eighth of kPacked, has been read or the comparison has
        // ended. It then cancels and records how much had been read at that moment.
        std::thread watcher([&] {
            while (progress.done < kPacked / 8 && !ended) {
            }
            progress.cancel = true;
            doneAtCancel = progress.done;
        });
        const auto result = CompareWithTheme(document, other, progress);
        ended = true;
        watcher.join();
        // An attempt counts only if the comparison gave no value and the cancel came before half
        // the packed bytes (32 MiB). Otherwise it is tried again, up to three times.
        if (result || doneAtCancel >= kPacked / 2)
            continue;
        cancelledAmongPackedBytes = true;
        // After the cancel, each of the two readers may finish one read of at most 1 MiB, so at
        // most 2 MiB more.
        EXPECT_LE(progress.done - doneAtCancel, 2 * 1024 * 1024);
    }
    EXPECT_TRUE(cancelledAmongPackedBytes);
}

} // namespace
