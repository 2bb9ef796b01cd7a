// SPDX-License-Identifier: MIT
#include "CompileUnit.h"
#include "ThemeVersion.h"

#include <QApplication>
#include <QCommandLineParser>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] =
    "Usage: ThemeCompiler [--help | --version] [Qt options]\n"
    "Opens the window \"Compile Theme File\". Press Start and save the theme file: the folder\n"
    "you save into is the working folder, where Theme.Dat is read and Compile.Log, Images.tmp\n"
    "and Images.Idx are written.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "Qt's own options (-platform, -display, -style and the like) go to the toolkit.\n";

// True when nothing tells the toolkit where to show a window: its usual plugins would end the
// program before a word of the arguments is read.
bool NoDisplay() {
    return qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// True when the arguments ask for Qt's offscreen platform themselves.
bool AsksForOffscreen(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-platform=offscreen" || argument == "--platform=offscreen")
            return true;
        if ((argument == "-platform" || argument == "--platform") && i + 1 < arguments.size() &&
            arguments[i + 1] == "offscreen")
            return true;
    }
    return false;
}

// The argument as given for an option the parser did not know by `name`.
QString AsGiven(const QStringList& arguments, const QString& name) {
    for (const QString& argument : arguments.mid(1)) {
        QString bare = argument;
        while (bare.startsWith(QLatin1Char('-')))
            bare.remove(0, 1);
        if (bare.section(QLatin1Char('='), 0, 0) == name && argument.startsWith(QLatin1Char('-')))
            return argument;
    }
    return QStringLiteral("--") + name;
}

int Wrong(const QString& what) {
    std::fprintf(stderr, "ThemeCompiler: %s\n%s", qPrintable(what), kUsage);
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    // A file-size limit makes a write fail with EFBIG, shown in the error box, not kill the run.
    std::signal(SIGXFSZ, SIG_IGN);
    // Without a display the offscreen platform answers --help, --version and a wrong argument,
    // and a run is refused in words.
    const bool noDisplay = NoDisplay();
    const bool offscreenAsked = AsksForOffscreen(std::vector<std::string>(argv + 1, argv + argc));
    if (noDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes its own options (-platform, -style and the like) out of the arguments here.
    QApplication application(argc, argv);
    if (noDisplay)
        qunsetenv("QT_QPA_PLATFORM");

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOption(help);
    parser.addOption(version);
    const QStringList arguments = QCoreApplication::arguments();
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        return Wrong(
            unknown.isEmpty()
                ? parser.errorText()
                : QStringLiteral("unknown option '%1'").arg(AsGiven(arguments, unknown[0])));
    }
    if (!parser.positionalArguments().isEmpty())
        return Wrong(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    if (parser.isSet(help)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("ThemeCompiler %s\n", kThemeCompilerVersion);
        return 0;
    }
    if (noDisplay && !offscreenAsked) {
        std::fputs("ThemeCompiler: no display to show the window on (neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set)\n",
                   stderr);
        return 1;
    }
    SetUpApplication();
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
