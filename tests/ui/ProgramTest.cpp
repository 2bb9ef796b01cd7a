// SPDX-License-Identifier: MIT
// The program as a whole: its title, its desktop entry, its arguments.
#include "CompileUnit.h"
#include "ThemeVersion.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// ApplicationTitleOf keeps the file name only, cuts it at its first full stop and lower-cases all
// but the first letter. For example, "/opt/my.tools/Theme.Compiler.bin" gives
// "Theme.Compiler.bin", then "Theme", because the dot in the folder does not count. "/x/.hidden"
// is cut at its very first character and gives an empty title.
TEST(ApplicationTitle, FileNameCutAtFirstFullStopAndLowerCasedAfterFirstLetter) {
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"/usr/bin/ThemeCompiler", "Themecompiler"},
        {"THEMECOMPILER.EXE", "Themecompiler"},
        {"/opt/my.tools/Theme.Compiler.bin", "Theme"},
        {"themecompiler", "themecompiler"},
        {"/x/.hidden", ""},
        {"A", "A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationTitleOf(c.path), c.title) << c.path;
    // The built program's own path must give the same title as the first case.
    EXPECT_EQ(ApplicationTitleOf(THEMECOMPILER_PATH), "Themecompiler");
    // With no argument, the title comes from argv[0] of the running process, which here is the
    // test binary itself.
    EXPECT_EQ(ApplicationTitle(), ApplicationTitleOf(QCoreApplication::arguments().first()));
}

TEST(ApplicationTitle, DesktopFileNameIsThatOfTheInstalledEntry) {
    // SetUpApplication changes the process-wide desktop file name, so it is saved here and
    // restored at the end, so that later tests see the original.
    const QString before = QGuiApplication::desktopFileName();
    SetUpApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), ApplicationTitle());
    const QString entry = QGuiApplication::desktopFileName();
    // The entry name is all lower case, while the title keeps its capital: "themecompiler" against
    // "Themecompiler".
    EXPECT_EQ(entry, "themecompiler");
    EXPECT_TRUE(QFileInfo::exists(QString(DESKTOP_ENTRY_DIR) + "/" + entry + ".desktop"))
        << DESKTOP_ENTRY_DIR;
    QGuiApplication::setDesktopFileName(before);
}

// The program without a display: what it prints and how it ends, by its arguments.
TEST(ProgramArguments, AnsweredWithoutADisplay) {
    const QString usage = "Usage: ThemeCompiler";
    const QString version = QString("ThemeCompiler %1\n").arg(kThemeCompilerVersion);
    const struct {
        QStringList arguments;
        int exitCode;
        QString out; // what stdout starts with
        QString err; // what stderr contains
    } cases[] = {
        {{"--help"}, 0, usage, {}},
        {{"-h"}, 0, usage, {}},
        {{"--version"}, 0, version, {}},
        {{"--version", "--help"}, 0, usage, {}},
        {{"-platform", "offscreen", "--help"}, 0, usage, {}},
        {{"-style=fusion", "--reverse", "--version"}, 0, version, {}},
        {{"--bogus"}, 2, {}, "unknown option '--bogus'\n" + usage},
        {{"--help", "-x"}, 2, {}, "unknown option '-x'"},
        {{"theme.thm"}, 2, {}, "unexpected argument 'theme.thm'"},
        {{"--version=2"}, 2, {}, "--version"},
        // Qt takes its own options, even without their value; with nowhere to show the
        // window, the program says so.
        {{"-platform"}, 1, {}, "no display to show the window on"},
        {{}, 1, {}, "no display to show the window on"},
    };
    // The test runner may have QT_QPA_PLATFORM set to offscreen, and the child would inherit it.
    // Removing all three variables leaves the child with no display, so each case that reaches the
    // window ends with exit code 1.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(THEMECOMPILER_PATH, c.arguments);
        // A hung child fails this whole test after 10 s rather than stalling the run.
        ASSERT_TRUE(program.waitForFinished(10000));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode);
        // An empty expectation means nothing at all may be printed. Otherwise stdout only has to
        // start with it, and stderr only has to contain it.
        EXPECT_TRUE(c.out.isEmpty() ? out.isEmpty() : out.startsWith(c.out)) << out.toStdString();
        EXPECT_TRUE(c.err.isEmpty() ? err.isEmpty() : err.contains(c.err)) << err.toStdString();
    }
}

} // namespace
