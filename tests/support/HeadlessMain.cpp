// SPDX-License-Identifier: MIT
// The main of the suites that drive windows headless: a temporary home, the offscreen platform
// unless told otherwise, and Qt's own dialogs.
#include "TemporaryHome.h"

#include <QApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

QtMessageHandler defaultHandler = nullptr;

// The headless platform says this for every window it shows; it tells nothing about the window.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    defaultHandler(type, context, message);
}

} // namespace

int main(int argc, char* argv[]) {
    // The dialogs keep their history in the user's settings: the tests get a home of their own.
    testsupport::TemporaryHome home;
    if (!home.IsValid()) {
        const char* slash = std::strrchr(argv[0], '/');
        std::fprintf(stderr, "%s: cannot make a temporary home\n", slash ? slash + 1 : argv[0]);
        return 1;
    }
    defaultHandler = qInstallMessageHandler(QuietHandler);
    // Headless unless told otherwise; CTest sets the same.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own dialogs, which the tests can drive, whatever the desktop offers.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
