// SPDX-License-Identifier: MIT
#include "CompileUnit.h"
#include "ThemeVersion.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <string_view>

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

// Qt's own options, taken as QApplication takes them: with one dash or two.
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "name",          "title",   "qmljsdebugger"};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

enum class Arguments { Run, Help, Version, Wrong };

template <std::size_t N> bool Contains(const std::string_view (&names)[N], std::string_view name) {
    for (std::string_view known : names)
        if (known == name)
            return true;
    return false;
}

// Decides from the arguments alone, before QApplication wants a display.
Arguments ParseArguments(int argc, char* argv[]) {
    Arguments wanted = Arguments::Run;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            wanted = Arguments::Help;
            continue;
        }
        if (argument == "--version") {
            if (wanted == Arguments::Run)
                wanted = Arguments::Version;
            continue;
        }
        std::string_view name = argument;
        if (name.starts_with("--"))
            name.remove_prefix(2);
        else if (name.starts_with("-"))
            name.remove_prefix(1);
        else
            name = {};
        const auto equals = name.find('=');
        const std::string_view bare = name.substr(0, equals);
        if (!name.empty() && Contains(kQtOptionsWithValue, bare)) {
            if (equals == std::string_view::npos && ++i >= argc) {
                std::fprintf(stderr, "ThemeCompiler: option %s needs a value\n%s", argv[i - 1],
                             kUsage);
                return Arguments::Wrong;
            }
            continue;
        }
        if (!name.empty() && equals == std::string_view::npos && Contains(kQtFlags, name))
            continue;
        std::fprintf(stderr, "ThemeCompiler: %s '%s'\n%s",
                     argument.starts_with("-") ? "unknown option" : "unexpected argument", argv[i],
                     kUsage);
        return Arguments::Wrong;
    }
    return wanted;
}

} // namespace

int main(int argc, char* argv[]) {
    // A file-size limit makes a write fail with EFBIG, shown in the error box, not kill the run.
    std::signal(SIGXFSZ, SIG_IGN);
    switch (ParseArguments(argc, argv)) {
    case Arguments::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case Arguments::Version:
        std::printf("ThemeCompiler %s\n", kThemeCompilerVersion);
        return 0;
    case Arguments::Wrong:
        return 2;
    case Arguments::Run:
        break;
    }
    QApplication application(argc, argv);
    SetUpApplication();
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
