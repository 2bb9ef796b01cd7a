// SPDX-License-Identifier: MIT
// Work the window started on other threads (opening a theme, a filter, a comparison) ends with
// what it was for: closing the window or opening the next theme leaves nothing reading the old
// one.
#include "ViewerSupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace fs = std::filesystem;
using testsupport::HandMadeTheme;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// How many descriptors of this process are open on `path`.
int OpenDescriptors(const fs::path& path) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == path)
            ++count;
    }
    return count;
}

// A theme that takes a good part of a second to open and to filter.
void WriteLargeTheme(const fs::path& path) {
    std::vector<std::string> lines;
    lines.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        lines.push_back("Key" + std::to_string(i) + "=value of line " + std::to_string(i));
    WriteFile(path, HandMadeTheme({}, lines));
}

// Waits until this process has `path` open: a thread has started reading it.
bool WaitUntilOpen(const fs::path& path) {
    for (int i = 0; i < 2000 && OpenDescriptors(path) == 0; ++i)
        QThread::usleep(500);
    return OpenDescriptors(path) > 0;
}

class ViewerTeardown : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<ScratchDir>(ScratchDir::kStay);
        WriteLargeTheme(Large());
        WriteFile(Small(), HandMadeTheme({}, {"A=1"}));
        fs::create_directories(Folder());
        WriteFile(Folder() / "Theme.Dat", "A=1\r\n");
    }
    static void TearDownTestSuite() { scratch_.reset(); }
    static fs::path Large() { return scratch_->Path() / "large.thm"; }
    static fs::path Small() { return scratch_->Path() / "small.thm"; }
    static fs::path Folder() { return scratch_->Path() / "folder"; }

    static std::unique_ptr<ScratchDir> scratch_;
};

std::unique_ptr<ScratchDir> ViewerTeardown::scratch_;

TEST_F(ViewerTeardown, AWindowClosedWhileItsThemeOpensLeavesNothingReadingIt) {
    {
        ViewerWindow window;
        window.OpenTheme(QString::fromStdString(Large().string()));
        ASSERT_TRUE(WaitUntilOpen(Large()));
    }
    EXPECT_EQ(OpenDescriptors(Large()), 0);
    // Nothing delivered afterwards to the window that is gone.
    QApplication::processEvents();
}

TEST_F(ViewerTeardown, TheNextThemeEndsTheWorkOverThePreviousOne) {
    const struct {
        const char* work;
        bool opened; // the large theme opened first
        ThemeFilterModel::KindFilter kinds;
        const char* text;
        bool compare;
    } cases[] = {
        {"opening", false, ThemeFilterModel::kAllKinds, "", false},
        {"filtering", true, ThemeFilterModel::kAllKinds, "A=1", false},
        {"comparing with a folder", true, ThemeFilterModel::kAllKinds, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.work);
        ViewerWindow window;
        if (c.opened) {
            ASSERT_TRUE(OpenIn(window, Large()));
            if (*c.text)
                Lines(window).SetFilter(c.kinds, c.text);
            if (c.compare)
                window.CompareWithFolder(QString::fromStdString(Folder().string()));
        } else {
            window.OpenTheme(QString::fromStdString(Large().string()));
            ASSERT_TRUE(WaitUntilOpen(Large()));
        }
        QSignalSpy compared(&window, &ViewerWindow::ComparisonDone);
        ASSERT_TRUE(OpenIn(window, Small()));
        EXPECT_EQ(OpenDescriptors(Large()), 0);
        EXPECT_EQ(Lines(window).rowCount(), 1);
        QApplication::processEvents();
        EXPECT_EQ(compared.count(), 0);
        EXPECT_EQ(window.windowTitle(), "small.thm - Theme Viewer");
    }
}

TEST_F(ViewerTeardown, AWindowClosedWhileFilteringOrComparingLeavesNothingReadingIt) {
    for (bool compare : {false, true}) {
        SCOPED_TRACE(compare ? "comparing" : "filtering");
        {
            ViewerWindow window;
            ASSERT_TRUE(OpenIn(window, Large()));
            if (compare)
                window.CompareWithFolder(QString::fromStdString(Folder().string()));
            else
                Lines(window).SetFilter(ThemeFilterModel::kAllKinds, "no line holds this");
        }
        EXPECT_EQ(OpenDescriptors(Large()), 0);
        QApplication::processEvents();
    }
}

} // namespace
