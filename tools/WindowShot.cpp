// SPDX-License-Identifier: MIT
// Saves a picture of the window after a run over a copy of a theme folder:
//   WindowShot <theme folder> <picture.png>
#include "CompileUnit.h"
#include "UiDriver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstdio>

namespace {

bool CopyFolder(const QString& from, const QString& to) {
    for (const QFileInfo& info : QDir(from).entryInfoList(QDir::Files)) {
        if (!QFile::copy(info.filePath(), to + "/" + info.fileName()))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    // Qt's own save dialog, which this program answers.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: WindowShot <theme folder> <picture.png>\n");
        return 2;
    }
    const QString source = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString picture = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    QTemporaryDir work;
    if (!work.isValid() || !CopyFolder(source, work.path()) || !QDir::setCurrent(work.path())) {
        std::fprintf(stderr, "WindowShot: cannot copy %s\n", argv[1]);
        return 1;
    }

    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "WindowShot: the window did not appear\n");
        return 1;
    }
    AnswerSaveDialog(QStringLiteral("Example.thm"));
    form.ButtonStart->click();
    form.ButtonStart->setFocus();
    QTest::qWait(300);

    // What the display shows where there is one; the widget's own rendering otherwise.
    QPixmap shot;
    if (QScreen* screen = form.screen(); screen && QGuiApplication::platformName() == "xcb")
        shot = screen->grabWindow(form.winId());
    if (shot.isNull())
        shot = form.grab();
    if (!shot.save(picture)) {
        std::fprintf(stderr, "WindowShot: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %dx%d, status \"%s\"\n", argv[2], shot.width(), shot.height(),
                form.StatusBar->currentMessage().toLocal8Bit().constData());
    return form.StatusBar->currentMessage() == "DONE" ? 0 : 1;
}
