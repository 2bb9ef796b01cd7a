// SPDX-License-Identifier: MIT
// theme_bench_window: one compile through the real window, headless (offscreen).
//   compile FOLDER OUTPUT  calls RunCompile with the window's own progress, as Start does after
//                          its dialog
//   framed FOLDER OUTPUT   the same, with each changed control painted at most once a frame
//                          (every hand-back still handles every pending event): what holding the
//                          paints in the window's progress would gain
//   sliced FOLDER OUTPUT   the same, handing back to the event loop at most once a frame: the
//                          floor, what is left when the hand-back itself is paid once a frame
//   start FOLDER OUTPUT    presses Start and answers the save dialog; timed from the dialog's
//                          accept to the end of the handler
// Prints the run's time, what the list boxes hold and the peak resident memory.

#include "CompileUnit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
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

constexpr int kFrameMs = 16;

// The window's progress with the two changes the figures point at, for comparison only.
class FramedProgress : public TFormProgress {
public:
    FramedProgress(TForm1& form, bool sliced) : TFormProgress(form), form_(form), sliced_(sliced) {}

    void SetStatus(const std::string& text) override {
        Hold(form_.StatusBar);
        TFormProgress::SetStatus(text);
    }
    void AddNotFound(const DefinitionLine& line) override {
        Hold(form_.ListBoxInvalid);
        TFormProgress::AddNotFound(line);
    }
    void AddConverted(const DefinitionLine& line) override {
        Hold(form_.ListBoxValid);
        TFormProgress::AddConverted(line);
    }
    void ProcessMessages() override {
        if (sliced_ && lastHandBack_.isValid() && lastHandBack_.elapsed() < kFrameMs)
            return;
        TFormProgress::ProcessMessages();
        lastHandBack_.start();
    }

private:
    // Updates stay off until the frame's timer turns them on again, which repaints once.
    static void Hold(QWidget* control) {
        if (!control->updatesEnabled())
            return;
        control->setUpdatesEnabled(false);
        QTimer::singleShot(kFrameMs, control, [control] { control->setUpdatesEnabled(true); });
    }

    TForm1& form_;
    bool sliced_;
    QElapsedTimer lastHandBack_;
};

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
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "compile" && mode != "framed" && mode != "sliced" && mode != "start") {
        std::fprintf(stderr,
                     "usage: theme_bench_window compile|framed|sliced|start FOLDER OUTPUT\n");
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
    if (mode != "start") {
        TFormProgress plain(form);
        FramedProgress framed(form, mode == "sliced");
        CompileProgress& progress =
            mode == "compile" ? static_cast<CompileProgress&>(plain) : framed;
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
