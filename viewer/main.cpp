// SPDX-License-Identifier: MIT
// ThemeViewer [THEME [FOLDER]]: the viewer's window.

#include "ViewerWindow.h"

#include "ThemeVersion.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ThemeViewer"));
    QApplication::setOrganizationName(QStringLiteral("themecompiler"));
    QApplication::setApplicationVersion(QString::fromLatin1(kThemeCompilerVersion));
    QApplication::setDesktopFileName(QStringLiteral("themeviewer"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows what a theme file holds: its definition lines, which are packed, "
                       "and each packed picture and sound."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("THEME"), QStringLiteral("the theme file to open"),
                                 QStringLiteral("[THEME"));
    parser.addPositionalArgument(
        QStringLiteral("FOLDER"),
        QStringLiteral("the theme folder to compare it with, as themetool verify does"),
        QStringLiteral("[FOLDER]]"));
    parser.process(app);
    const QStringList operands = parser.positionalArguments();
    if (operands.size() > 2)
        parser.showHelp(2);

    ViewerWindow window;
    window.show();
    if (!operands.isEmpty())
        window.OpenTheme(operands.front(), operands.value(1));
    return app.exec();
}
