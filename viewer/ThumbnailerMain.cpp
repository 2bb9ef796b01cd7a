// SPDX-License-Identifier: MIT
// ThemeThumbnailer [--size SIZE] THEME PNG: the file managers' thumbnailer of theme files. A
// program of its own with Qt's image readers only, as a file manager starts one for each theme
// it shows.

#include "Thumbnail.h"

#include "ThemeVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    // A core application with no GUI; it is needed for the command-line parser and the application
    // name used in messages.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ThemeThumbnailer"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kThemeCompilerVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a PNG of THEME's first packed picture, at most SIZE pixels each way, into PNG."));
    parser.addHelpOption();
    parser.addVersionOption();
    // When --size is not given, the side is 256 pixels.
    const QCommandLineOption size({QStringLiteral("s"), QStringLiteral("size")},
                                  QStringLiteral("the largest side of the thumbnail, in pixels"),
                                  QStringLiteral("SIZE"), QStringLiteral("256"));
    parser.addOption(size);
    parser.addPositionalArgument(QStringLiteral("THEME"), QStringLiteral("the theme file"));
    parser.addPositionalArgument(QStringLiteral("PNG"), QStringLiteral("the file to write"));
    // Usage errors return 2, the same status that RunThumbnailer gives for file errors.
    auto usage = [](const QString& text) {
        std::fprintf(stderr, "ThemeThumbnailer: %s\nTry 'ThemeThumbnailer --help'.\n",
                     text.toLocal8Bit().constData());
        return 2;
    };
    // parse is used rather than process, so a bad option gets this message and status 2.
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser.errorText());
    // showHelp and showVersion print and exit the program themselves.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    bool number = false;
    // "abc" fails toInt, and "0" or "-5" parse but are refused.
    const int side = parser.value(size).toInt(&number);
    if (!number || side <= 0)
        return usage(
            QStringLiteral("--size takes a number of pixels, not '%1'").arg(parser.value(size)));
    const QStringList operands = parser.positionalArguments();
    // Exactly THEME and PNG: one operand or three are refused.
    if (operands.size() != 2)
        return usage(QStringLiteral("takes THEME PNG"));
    // The exit status is RunThumbnailer's: 0, 1 for no picture, or 2.
    return RunThumbnailer(operands[0], operands[1], side);
}
