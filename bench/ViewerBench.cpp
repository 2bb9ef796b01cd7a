// SPDX-License-Identifier: MIT
// theme_bench_viewer THEME: the viewer's real window opens THEME (QT_QPA_PLATFORM=offscreen);
// prints the time from the program's start until the first rows are painted, then scrolls
// through the rows a page at a time and prints how long a page took, and exits.

#include "TemporaryHome.h"
#include "ThemeModel.h"
#include "ViewerWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

// Notes the end of the first paint of the table that shows rows.
class FirstPaint : public QObject {
public:
    FirstPaint(ViewerWindow& window, QElapsedTimer& clock) : window_(window), clock_(clock) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || done_ || window_.Model()->rowCount() == 0)
            return false;
        // The paint follows this call; a timer of no delay fires once it is done.
        static_cast<QWidget*>(watched)->removeEventFilter(this);
        done_ = true;
        QTimer::singleShot(0, [this] {
            seconds_ = clock_.nsecsElapsed() / 1e9;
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
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("run_seconds=%.6f rows=%d page_seconds=%.6f rss_kib=%ld\n", seconds_,
                    window_.Model()->rowCount(), perPage, usage.ru_maxrss);
        std::fflush(stdout);
        QApplication::exit(0);
    }

private:
    ViewerWindow& window_;
    QElapsedTimer& clock_;
    bool done_ = false;
    double seconds_ = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    // The dialogs and the viewer keep their history in the settings: not in the user's.
    testsupport::TemporaryHome home;
    if (!home.IsValid()) {
        std::fprintf(stderr, "theme_bench_viewer: cannot make a temporary home\n");
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    if (argc != 2) {
        std::fprintf(stderr, "usage: theme_bench_viewer THEME\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ViewerWindow window;
    FirstPaint paint(window, clock);
    window.Table()->viewport()->installEventFilter(&paint);
    QObject::connect(&window, &ViewerWindow::ThemeOpened, [&](bool opened) {
        if (!opened) {
            std::printf("error=%s\n", window.ProblemText().toLocal8Bit().constData());
            QApplication::exit(1);
        }
    });
    window.show();
    window.OpenTheme(QString::fromLocal8Bit(argv[1]));
    return app.exec();
}
