// SPDX-License-Identifier: MIT
// theme_bench_viewer THEME: the viewer's real window opens THEME (QT_QPA_PLATFORM=offscreen);
// prints the time from the program's start until the first rows are painted and the bytes the
// process read meanwhile from the moment it opened THEME, then scrolls through the rows a page
// at a time and prints how long a page took, and exits.
// theme_bench_viewer --grid THEME: the same window, 1920 × 1200, shows its Pictures tab once THEME
// is open; prints the time from the program's start until every thumbnail shown is made.
// theme_bench_viewer --make small|large COUNT THEME: writes a theme of pictures (PictureThemes.h).

#include "PictureThemes.h"
#include "TemporaryHome.h"
#include "ThemeModel.h"
#include "ThumbnailGrid.h"
#include "ViewerWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

// What this process has read so far through read and pread, as the kernel counts it.
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

long PeakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Notes the end of the first paint of the table that shows rows.
class FirstPaint : public QObject {
public:
    FirstPaint(ViewerWindow& window, QElapsedTimer& clock) : window_(window), clock_(clock) {}
    void OpenStarts() { readBefore_ = BytesRead(); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || done_ || window_.Model()->rowCount() == 0)
            return false;
        // The paint follows this call; a timer of no delay fires once it is done.
        static_cast<QWidget*>(watched)->removeEventFilter(this);
        done_ = true;
        QTimer::singleShot(0, [this] {
            seconds_ = clock_.nsecsElapsed() / 1e9;
            read_ = BytesRead() - readBefore_;
            Scroll();
        });
        return false;
    }
    void Scroll() {
        QTableView& table = *window_.Table();
        QScrollBar& bar = *table.verticalScrollBar();
        const int pages = 200;
        QElapsedTimer scroll;
        scroll.start();
        for (int page = 0; page < pages; ++page) {
            bar.setValue(static_cast<int>(static_cast<qint64>(bar.maximum()) * page / pages));
            table.viewport()->repaint();
        }
        const double perPage = scroll.nsecsElapsed() / 1e9 / pages;
        std::printf("run_seconds=%.6f rows=%d page_seconds=%.6f read_bytes=%lld rss_kib=%ld\n",
                    seconds_, window_.Model()->rowCount(), perPage, read_, PeakKiB());
        std::fflush(stdout);
        QApplication::exit(0);
    }

private:
    ViewerWindow& window_;
    QElapsedTimer& clock_;
    bool done_ = false;
    double seconds_ = 0;
    long long readBefore_ = 0;
    long long read_ = 0;
};

// Shows the Pictures tab once the theme is open, and notes when every thumbnail shown is made.
class GridShown : public QObject {
public:
    GridShown(ViewerWindow& window, QElapsedTimer& clock) : window_(window), clock_(clock) {
        connect(&poll_, &QTimer::timeout, this, &GridShown::Check);
    }
    void Opened() {
        window_.findChild<QTabWidget*>()->setCurrentWidget(window_.Grid());
        poll_.start(1);
    }

private:
    void Check() {
        ThumbnailGrid& grid = *window_.Grid();
        if (clock_.elapsed() > 600 * 1000) {
            std::printf("error=the thumbnails were not made in 10 minutes\n");
            QApplication::exit(1);
        }
        if (!grid.isVisible() || grid.Made() == 0 || grid.Pending())
            return;
        poll_.stop();
        std::printf("run_seconds=%.6f made=%lld rss_kib=%ld\n", clock_.nsecsElapsed() / 1e9,
                    static_cast<long long>(grid.Made()), PeakKiB());
        std::fflush(stdout);
        QApplication::exit(0);
    }

    ViewerWindow& window_;
    QElapsedTimer& clock_;
    QTimer poll_;
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 5 && std::strcmp(argv[1], "--make") == 0) {
        QString error;
        if (WritePictureTheme(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]),
                              QString::fromLocal8Bit(argv[4]), error))
            return 0;
        std::fprintf(stderr, "theme_bench_viewer: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    // The dialogs and the viewer keep their history in the settings: not in the user's.
    testsupport::TemporaryHome home;
    if (!home.IsValid()) {
        std::fprintf(stderr, "theme_bench_viewer: cannot make a temporary home\n");
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    const bool grid = argc == 3 && std::strcmp(argv[1], "--grid") == 0;
    if (argc != 2 && !grid) {
        std::fprintf(stderr, "usage: theme_bench_viewer [--grid] THEME\n"
                             "       theme_bench_viewer --make small|large COUNT THEME\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ViewerWindow window;
    FirstPaint paint(window, clock);
    GridShown shown(window, clock);
    if (grid)
        window.resize(1920, 1200);
    else
        window.Table()->viewport()->installEventFilter(&paint);
    QObject::connect(&window, &ViewerWindow::ThemeOpened, [&](bool opened) {
        if (!opened) {
            std::printf("error=%s\n", window.ProblemText().toLocal8Bit().constData());
            QApplication::exit(1);
        } else if (grid) {
            shown.Opened();
        }
    });
    window.show();
    paint.OpenStarts();
    window.OpenTheme(QString::fromLocal8Bit(argv[argc - 1]));
    return app.exec();
}
