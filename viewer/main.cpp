// SPDX-License-Identifier: MIT
// ThemeViewer [THEME [FOLDER]]: the viewer's window.

#include "ViewerWindow.h"

#include "ThemeVersion.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Parses the command line twice: first under an application with no display, so that help and
// version are answered and exit without a window system, then under the full application once it
// has taken its own options from the arguments. It then shows the window and opens the theme
// named, with the folder if one follows.
int main(int argc, char* argv[]) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows what a theme file holds: its definition lines, which are packed, "
                       "and each packed picture and sound."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("THEME"), QStringLiteral("the theme file to open"),
                                 QStringLiteral("[THEME"));
    parser.addPositionalArgument(
        QStringLiteral("FOLDER"),
        QStringLiteral("the theme folder to compare it with, as themetool verify does"),
        QStringLiteral("[FOLDER]]"));
    // The names are set under each application in turn, since the version option reports the
    // application's version.
    auto name = [] {
        QCoreApplication::setApplicationName(QStringLiteral("ThemeViewer"));
        QCoreApplication::setOrganizationName(QStringLiteral("themecompiler"));
        QCoreApplication::setApplicationVersion(QString::fromLatin1(kThemeCompilerVersion));
    };
    {
        // Help and version need no display: they are answered before the window's application
        // exists. Its own options (-platform, -style, ...) are taken by it, below.
        QCoreApplication noDisplay(argc, argv);
        name();
        // A failed parse is ignored here; its error is reported only after the full application
        // has removed its own options.
        if (parser.parse(noDisplay.arguments()) &&
            (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")) ||
             parser.isSet(version)))
            parser.process(noDisplay);
    }
    QApplication app(argc, argv);
    name();
    QApplication::setDesktopFileName(QStringLiteral("themeviewer"));
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "ThemeViewer: %s\n", parser.errorText().toLocal8Bit().constData());
        return 2;
    }
    const QStringList operands = parser.positionalArguments();
    // showHelp prints the usage and exits with status 2, so three or more operands never reach the
    // window.
    if (operands.size() > 2)
        parser.showHelp(2);

    ViewerWindow window;
    window.show();
    if (!operands.isEmpty())
        window.OpenTheme(operands.front(), operands.value(1));
    return app.exec();
}
