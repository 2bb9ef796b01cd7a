// SPDX-License-Identifier: MIT
// ViewerShot THEME ROW PICTURE: the viewer with THEME open and row ROW (from 0) selected, saved as
// PICTURE (tools/viewer-screenshot.sh runs it on a virtual display).

#include "EntryView.h"
#include "ThemeModel.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: ViewerShot THEME ROW PICTURE\n");
        return 2;
    }
    ViewerWindow window;
    window.resize(1000, 560);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "ViewerShot: the window did not appear\n");
        return 1;
    }
    QSignalSpy opened(&window, &ViewerWindow::ThemeOpened);
    window.OpenTheme(QString::fromLocal8Bit(argv[1]));
    if (!opened.wait(20000) || !opened.front().front().toBool()) {
        std::fprintf(stderr, "ViewerShot: %s\n", window.ProblemText().toLocal8Bit().constData());
        return 1;
    }
    const int row = QString::fromLocal8Bit(argv[2]).toInt();
    window.Table()->selectRow(row);
    window.Table()->setFocus();
    QTest::qWait(500);

    QPixmap shot;
    if (QScreen* screen = window.screen(); screen && QGuiApplication::platformName() == "xcb")
        shot = screen->grabWindow(window.winId());
    if (shot.isNull())
        shot = window.grab();
    if (!shot.save(QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath())) {
        std::fprintf(stderr, "ViewerShot: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("%s: %dx%d, %s\n", argv[3], shot.width(), shot.height(),
                window.Entry()->DetailsText().toLocal8Bit().constData());
    return 0;
}
