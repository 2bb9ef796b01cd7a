// SPDX-License-Identifier: MIT
// ViewerShot THEME ROW PICTURE [FOLDER | --pictures | --play]: the viewer with THEME open and row
// ROW (from 0) selected, saved as PICTURE; compared with FOLDER, with the Pictures tab shown, or
// after Play was pressed
// (tools/viewer-screenshot.sh runs it on a virtual display).

#include "BackgroundJob.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // QApplication has already removed the Qt options it knows, such as -platform, from argc and
    // argv, so only the tool's own operands are counted here.
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: ViewerShot THEME ROW PICTURE [FOLDER | --pictures | --play]\n");
        return 2;
    }
    ViewerWindow window;
    window.resize(1000, 560);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "ViewerShot: the window did not appear\n");
        return 1;
    }
    const QString extra = argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString();
    const bool pictures = extra == QLatin1String("--pictures");
    const bool play = extra == QLatin1String("--play");
    // The fifth operand is either one of the two flags or a folder, and the folder stays empty for
    // a flag, so no comparison is waited for.
    const QString folder = pictures || play ? QString() : extra;
    // The spies are made before OpenTheme so that a signal emitted during the call is still
    // caught.
    QSignalSpy opened(&window, &ViewerWindow::ThemeOpened);
    QSignalSpy compared(&window, &ViewerWindow::ComparisonDone);
    window.OpenTheme(QString::fromLocal8Bit(argv[1]), folder);
    // The first argument of ThemeOpened is taken as whether the open succeeded; ComparisonDone is
    // awaited only with a folder, each wait up to 20 seconds.
    if (!opened.wait(20000) || !opened.front().front().toBool() ||
        (!folder.isEmpty() && !compared.wait(20000))) {
        std::fprintf(
            stderr, "ViewerShot: %s\n",
            window.findChild<QLabel*>(QStringLiteral("problem"))->text().toLocal8Bit().constData());
        return 1;
    }
    auto* table = window.findChild<QTableView*>(QStringLiteral("lines"));
    auto* grid = window.findChild<QListView*>(QStringLiteral("pictures"));
    // An unreadable ROW converts to 0, the first row.
    const int row = QString::fromLocal8Bit(argv[2]).toInt();
    QTest::qWait(200);
    table->selectRow(row);
    table->setFocus();
    auto* showing = window.findChild<BackgroundJob*>(QStringLiteral("showing"));
    QSignalSpy shown(showing, &BackgroundJob::Ended);
    // The wait happens only while the job runs, since a job that has already ended will not emit
    // Ended again.
    if (showing->Running())
        shown.wait(20000);
    // Every button with that accessible name is clicked, not just the first.
    if (play)
        for (QPushButton* button : window.findChildren<QPushButton*>())
            if (button->accessibleName() == QLatin1String("Play the packed sound"))
                button->click();
    if (pictures) {
        window.findChild<QTabWidget*>(QStringLiteral("views"))->setCurrentWidget(grid);
        grid->setFocus();
    }
    // Long enough for the thumbnails in view to be made.
    QTest::qWait(1500);

    QPixmap shot;
    // On X11 the window is grabbed from the screen; elsewhere, or when that grab is empty, the
    // widget paints itself instead.
    if (QScreen* screen = window.screen(); screen && QGuiApplication::platformName() == "xcb")
        shot = screen->grabWindow(window.winId());
    if (shot.isNull())
        shot = window.grab();
    // QPixmap::save picks the image format from the file's suffix.
    if (!shot.save(QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath())) {
        std::fprintf(stderr, "ViewerShot: cannot write %s\n", argv[3]);
        return 1;
    }
    QString details;
    // When several labels carry the name, the last one found wins.
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (label->accessibleName() == QLatin1String("Entry details"))
            details = label->text();
    // A line like "shot.png: 1000x560, " followed by the details text, which is empty when no
    // label matched.
    std::printf("%s: %dx%d, %s\n", argv[3], shot.width(), shot.height(),
                details.toLocal8Bit().constData());
    return 0;
}
