// SPDX-License-Identifier: MIT
// The main of the suites that drive windows headless: a temporary home, the offscreen platform
// unless told otherwise, and Qt's own dialogs.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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

// The dialogs keep their history in the user's settings: give the tests a home of their own.
bool UseHome(const QString& root) {
    const struct {
        const char* variable;
        const char* folder;
    } places[] = {{"HOME", "home"},
                  {"XDG_CONFIG_HOME", "home/.config"},
                  {"XDG_DATA_HOME", "home/.local/share"},
                  {"XDG_CACHE_HOME", "home/.cache"},
                  {"XDG_STATE_HOME", "home/.local/state"},
                  {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& place : places) {
        const QString path = root + "/" + place.folder;
        if (!QDir().mkpath(path))
            return false;
        qputenv(place.variable, QFile::encodeName(path));
    }
    return QFile::setPermissions(root + "/runtime",
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

int main(int argc, char* argv[]) {
    QTemporaryDir home;
    if (!home.isValid() || !UseHome(home.path())) {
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
