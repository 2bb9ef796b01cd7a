// theme_bench_window: one compile through the real window, headless (offscreen).
//   compile FOLDER OUTPUT  calls RunCompile with the window's own progress, as Start does after
//                          its dialog
//   start FOLDER OUTPUT    presses Start and answers the save dialog; timed from the dialog's
//                          accept to the end of the handler
// Prints the run's time, what the list boxes hold and the peak resident memory.

#include "CompileUnit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The list boxes' line count, whichever list box class the window uses.
template <typename List> int Lines(const List* list) {
    if constexpr (requires { list->Count(); })
        return list->Count();
    else
        return list->count();
}

using Clock = std::chrono::steady_clock;

Clock::time_point accepted;
QString errorText;

// Answers the save dialog with `name` once it is up, and presses OK on any error box.
void AnswerDialogs(const QString& name) {
    QTimer::singleShot(5, [name] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            errorText = box->text();
            box->button(QMessageBox::Ok)->click();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* edit =
            dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!edit) {
            AnswerDialogs(name);
            return;
        }
        edit->setText(name);
        accepted = Clock::now();
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        AnswerDialogs(name); // for an error box, should the run fail
    });
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "compile") != 0 && std::strcmp(argv[1], "start") != 0)) {
        std::fprintf(stderr, "usage: theme_bench_window compile|start FOLDER OUTPUT\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::chdir(argv[2]) != 0) {
        std::perror(argv[2]);
        return 2;
    }
    QApplication app(argc, argv);
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();

    const std::string output = argv[3];
    double seconds = 0;
    if (std::strcmp(argv[1], "compile") == 0) {
        TFormProgress progress(form);
        try {
            auto start = Clock::now();
            RunCompile(output, *FoundImages, progress);
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } catch (const std::exception& error) {
            errorText = QString::fromLocal8Bit(error.what());
        }
    } else {
        AnswerDialogs(QString::fromLocal8Bit(output.c_str()));
        form.ButtonStartClick();
        seconds = std::chrono::duration<double>(Clock::now() - accepted).count();
    }
    if (!errorText.isEmpty() || form.StatusBar->currentMessage() != QLatin1String("DONE")) {
        std::printf("error=%s\n",
                    qPrintable(errorText.isEmpty() ? form.StatusBar->currentMessage() : errorText));
        return 1;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("run_seconds=%.6f converted=%d not_found=%d rss_kib=%ld\n", seconds,
                Lines(form.ListBoxValid), Lines(form.ListBoxInvalid), usage.ru_maxrss);
    return 0;
}
