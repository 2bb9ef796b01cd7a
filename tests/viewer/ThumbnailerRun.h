// SPDX-License-Identifier: MIT
#pragma once
// ThemeThumbnailer run in a child, as a file manager runs it: no display of any kind.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

namespace testsupport {

struct ThumbnailerRun {
    int status = -1; // the exit code; -1 when it crashed, was killed or took over 30 s
    QString out;
    QString error;
};

// Runs the thumbnailer with `arguments`; `inChild` runs in the child before the program does
// (to set its limits).
inline ThumbnailerRun RunThumbnailer(const QStringList& arguments,
                                     const std::function<void()>& inChild = {}) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    child.setProcessEnvironment(environment);
    if (inChild)
        child.setChildProcessModifier(inChild);
    child.start(THEMETHUMBNAILER_PATH, arguments);
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        return {};
    }
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromLocal8Bit(child.readAllStandardOutput()),
            QString::fromLocal8Bit(child.readAllStandardError())};
}

// `THEME` thumbnailed into `png` at `size`, as the thumbnailer entry asks.
inline ThumbnailerRun RunThumbnailer(const std::filesystem::path& theme,
                                     const std::filesystem::path& png, int size,
                                     const std::function<void()>& inChild = {}) {
    return RunThumbnailer({"--size", QString::number(size), QString::fromStdString(theme.string()),
                           QString::fromStdString(png.string())},
                          inChild);
}

} // namespace testsupport
