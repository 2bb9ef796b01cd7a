// SPDX-License-Identifier: MIT
// theme_bench_viewer THEME: the viewer's real window opens THEME (QT_QPA_PLATFORM=offscreen);
// prints the time from the program's start until the first rows are painted and the bytes the
// process read meanwhile from the moment it opened THEME, then scrolls through the rows a page
// at a time and prints how long a page took, and exits.
// theme_bench_viewer --grid THEME: the same window, 1920 × 1200, shows its Pictures tab once THEME
// is open; prints the time from the program's start until every thumbnail shown is made.
// theme_bench_viewer --paints select|scroll THEME: the same window, 1920 × 1200, shows its Pictures
// tab once THEME is open, then selects each picture in turn and waits until the entry pane shows
// it (select), or scrolls the grid a page at a time to its end, waiting at each page until its
// thumbnails are made (scroll); prints how many paint events the window's widgets had, the longest
// and all of them together, timed from each event's delivery to its return.
// theme_bench_viewer --make small|large|hostile COUNT THEME: writes a theme of pictures
// (PictureThemes.h).

#include "PictureThemes.h"
#include "TemporaryHome.h"
#include "ThemeModel.h"
#include "ViewerWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QItemSelectionModel>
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

// Whether every cell of `grid` in view has its thumbnail, or says why it has none.
bool AllInViewMade(const QListView& grid) {
    const QAbstractItemModel& model = *grid.model();
    const QRect view = grid.viewport()->rect();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex cell = model.index(row, grid.modelColumn());
        const QRect at = grid.visualRect(cell);
        if (at.top() > view.bottom())
            break;
        if (at.intersects(view) && cell.data(Qt::DecorationRole).isNull() &&
            cell.data(ThemeModel::kThumbnailProblemRole).toString().isEmpty())
            return false;
    }
    return true;
}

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
    void Check() {
        if (clock_.elapsed() > 600 * 1000) {
            std::printf("error=the thumbnails were not made in 10 minutes\n");
            QApplication::exit(1);
        }
        if (!grid_.isVisible() || made_ == 0 || !AllInViewMade(grid_))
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

// Times each paint event of the program's widgets from its delivery, before any filter sees it,
// to its return: a paint that decodes or reads holds the window that long.
class PaintTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        // A paint sent from inside another counts once, within the outer one.
        if (event->type() != QEvent::Paint || inPaint_)
            return QApplication::notify(receiver, event);
        inPaint_ = true;
        QElapsedTimer clock;
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        const qint64 ns = clock.nsecsElapsed();
        inPaint_ = false;
        ++paints_;
        totalNs_ += ns;
        if (ns > longestNs_) {
            longestNs_ = ns;
            longestIn_ = Describe(*receiver);
        }
        return handled;
    }
    long long Paints() const { return paints_; }
    double LongestMs() const { return longestNs_ / 1e6; }
    double TotalMs() const { return totalNs_ / 1e6; }
    // Which widget had the longest paint: its class and name, and its parent's for a viewport.
    const std::string& LongestIn() const { return longestIn_; }

private:
    static std::string Describe(const QObject& object) {
        std::string text = object.metaObject()->className();
        if (!object.objectName().isEmpty())
            text += ":" + object.objectName().toStdString();
        if (object.objectName() == QLatin1String("qt_scrollarea_viewport") && object.parent())
            text += "<" + Describe(*object.parent());
        return text;
    }

    bool inPaint_ = false;
    long long paints_ = 0;
    qint64 totalNs_ = 0;
    qint64 longestNs_ = 0;
    std::string longestIn_ = "none";
};

// Once the theme is open, shows the Pictures tab and, when its thumbnails in view are made,
// selects each picture in turn as a click would, or scrolls the grid a page at a time; then prints
// what the paints took.
class PaintRun : public QObject {
public:
    enum class Walk { kSelect, kScroll };

    PaintRun(ViewerWindow& window, const PaintTimedApplication& app, QElapsedTimer& clock,
             Walk walk)
        : window_(window), app_(app),
          grid_(*window.findChild<QListView*>(QStringLiteral("pictures"))), clock_(clock),
          walk_(walk) {
        for (QLabel* label : window.findChildren<QLabel*>())
            if (label->accessibleName() == QLatin1String("Entry line"))
                title_ = label;
        connect(&poll_, &QTimer::timeout, this, &PaintRun::Step);
    }
    void Opened() {
        window_.findChild<QTabWidget*>(QStringLiteral("views"))->setCurrentWidget(&grid_);
        poll_.start(1);
    }

private:
    // What each step waits for before the next: the entry pane showing the picture selected, or
    // every thumbnail in view; then a few frames' time for the paints that follow.
    void Step() {
        if (clock_.elapsed() > 600 * 1000) {
            std::printf("error=the walk through the pictures did not end in 10 minutes\n");
            QApplication::exit(1);
        }
        if (!grid_.isVisible() || !AllInViewMade(grid_) ||
            (next_ > 0 && walk_ == Walk::kSelect && title_ && title_->text() != selected_))
            return;
        if (!settling_.isValid())
            settling_.start();
        if (settling_.elapsed() < kSettleMs)
            return;
        settling_.invalidate();
        const QAbstractItemModel& model = *grid_.model();
        QScrollBar& bar = *grid_.verticalScrollBar();
        if (walk_ == Walk::kSelect && next_ < model.rowCount()) {
            const QModelIndex cell = model.index(next_++, grid_.modelColumn());
            selected_ = cell.data(Qt::ToolTipRole).toString();
            grid_.selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
            grid_.scrollTo(cell);
            return;
        }
        if (walk_ == Walk::kScroll && bar.value() < bar.maximum()) {
            bar.setValue(bar.value() + bar.pageStep());
            ++next_;
            return;
        }
        poll_.stop();
        std::printf("run_seconds=%.6f paints=%lld longest_ms=%.3f total_ms=%.3f steps=%d "
                    "rss_kib=%ld platform=%s longest_in=%s\n",
                    clock_.nsecsElapsed() / 1e9, app_.Paints(), app_.LongestMs(), app_.TotalMs(),
                    next_, PeakKiB(), qPrintable(QGuiApplication::platformName()),
                    app_.LongestIn().c_str());
        std::fflush(stdout);
        QApplication::exit(0);
    }

    static constexpr int kSettleMs = 40;
    ViewerWindow& window_;
    const PaintTimedApplication& app_;
    QListView& grid_;
    QLabel* title_ = nullptr;
    QElapsedTimer& clock_;
    Walk walk_;
    QTimer poll_;
    QElapsedTimer settling_;
    QString selected_; // the line of the picture selected, which the entry pane shows next
    int next_ = 0;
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
    const bool paints =
        argc == 4 && std::strcmp(argv[1], "--paints") == 0 &&
        (std::strcmp(argv[2], "select") == 0 || std::strcmp(argv[2], "scroll") == 0);
    if (argc != 2 && !grid && !paints) {
        std::fprintf(stderr, "usage: theme_bench_viewer [--grid] THEME\n"
                             "       theme_bench_viewer --paints select|scroll THEME\n"
                             "       theme_bench_viewer --make small|large|hostile COUNT THEME\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PaintTimedApplication app(argc, argv);
    ViewerWindow window;
    FirstPaint paint(window, clock);
    GridShown shown(window, clock);
    PaintRun walk(window, app, clock,
                  paints && std::strcmp(argv[2], "scroll") == 0 ? PaintRun::Walk::kScroll
                                                                : PaintRun::Walk::kSelect);
    if (grid || paints)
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
        } else if (paints) {
            walk.Opened();
        }
    });
    window.show();
    paint.OpenStarts();
    window.OpenTheme(QString::fromLocal8Bit(argv[argc - 1]));
    return app.exec();
}
