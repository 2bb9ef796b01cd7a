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
#include "ViewerWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QListView>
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
    FirstPaint(ViewerWindow& window, QElapsedTimer& clock)
        : window_(window), table_(*window.findChild<QTableView*>(QStringLiteral("lines"))),
          clock_(clock) {}
    QTableView& Table() const { return table_; }
    void OpenStarts() { readBefore_ = BytesRead(); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || done_ || table_.model()->rowCount() == 0)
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
        QTableView& table = table_;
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
                    seconds_, table_.model()->rowCount(), perPage, read_, PeakKiB());
        std::fflush(stdout);
        QApplication::exit(0);
    }

private:
    ViewerWindow& window_;
    QTableView& table_;
    QElapsedTimer& clock_;
    bool done_ = false;
    double seconds_ = 0;
    long long readBefore_ = 0;
    long long read_ = 0;
};

// Shows the Pictures tab once the theme is open, and notes when every thumbnail shown is made.
class GridShown : public QObject {
public:
    GridShown(ViewerWindow& window, QElapsedTimer& clock)
        : window_(window), grid_(*window.findChild<QListView*>(QStringLiteral("pictures"))),
          clock_(clock) {
        connect(&poll_, &QTimer::timeout, this, &GridShown::Check);
        // Each thumbnail made is announced once.
        connect(grid_.model(), &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                    if (roles.contains(Qt::DecorationRole))
                        ++made_;
                });
    }
    void Opened() {
        window_.findChild<QTabWidget*>(QStringLiteral("views"))->setCurrentWidget(&grid_);
        poll_.start(1);
    }

private:
    // Whether every cell in view has its thumbnail, or says why it has none.
    bool AllInViewMade() const {
        const QAbstractItemModel& model = *grid_.model();
        const QRect view = grid_.viewport()->rect();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex cell = model.index(row, grid_.modelColumn());
            const QRect at = grid_.visualRect(cell);
            if (at.top() > view.bottom())
                break;
            if (at.intersects(view) && cell.data(Qt::DecorationRole).isNull() &&
                cell.data(ThemeModel::kThumbnailProblemRole).toString().isEmpty())
                return false;
        }
        return true;
    }
    void Check() {
        if (clock_.elapsed() > 600 * 1000) {
            std::printf("error=the thumbnails were not made in 10 minutes\n");
            QApplication::exit(1);
        }
        if (!grid_.isVisible() || made_ == 0 || !AllInViewMade())
            return;
        poll_.stop();
        std::printf("run_seconds=%.6f made=%lld rss_kib=%ld\n", clock_.nsecsElapsed() / 1e9, made_,
                    PeakKiB());
        std::fflush(stdout);
        QApplication::exit(0);
    }

    ViewerWindow& window_;
    QListView& grid_;
    QElapsedTimer& clock_;
    QTimer poll_;
    long long made_ = 0;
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
        paint.Table().viewport()->installEventFilter(&paint);
    QObject::connect(&window, &ViewerWindow::ThemeOpened, [&](bool opened) {
        if (!opened) {
            const auto* problem = window.findChild<QLabel*>(QStringLiteral("problem"));
            std::printf("error=%s\n", problem->text().toLocal8Bit().constData());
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
