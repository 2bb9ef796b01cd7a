// SPDX-License-Identifier: MIT
// theme_bench_window: one compile through the real window, headless (offscreen).
//   compile FOLDER OUTPUT  calls RunCompile with the window's own progress, as Start does after
//                          its dialog
//   framed FOLDER OUTPUT   the same as compile: the window's progress holds its paints to one a
//                          frame itself (kept so that earlier figures still have their row)
//   sliced FOLDER OUTPUT   the same, handing back to the event loop at most once a frame: the
//                          floor, what is left when the hand-back itself is paid once a frame
//   start FOLDER OUTPUT    presses Start and answers the save dialog; timed from the dialog's
//                          accept to the end of the handler
//   lists FOLDER OUTPUT    the list box candidates on their own: every media line of Theme.Dat
//                          appended, with the window's paint hold and a hand-back after each line,
//                          once to our TListBox and once to a QListView (uniform item sizes) over
//                          an append-only model
//   handbacks COUNT        COUNT bare hand-backs with the window shown: the cost of one pass of
//                          the event loop with nothing to do
//   terms FOLDER OUTPUT REPS
//                          the three terms of the window's floor, REPS times in turn in this one
//                          process: RunCompile headless, as many bare hand-backs as it made (the
//                          window shown and settled), and RunCompile through a newly shown
//                          window; prints the medians, the target headless + hand-backs x pass x
//                          1.2 + 1 us x listed lines, and the window's own time per listed line,
//                          in wall time and in the thread's processor time (cpu_...); also what a
//                          pass costs inside a run that only hands back, each pass timed on its
//                          own (inrun_pass_us), and the target with that pass (target_inrun_...)
// Prints the run's time, what the list boxes hold, how often each control was painted (paints
// really happen: each is a paint event the control received) and the peak resident memory.

#include "CompileUnit.h"
#include "MediaLine.h"
#include "PaintHold.h"
#include "TemporaryHome.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>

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

// The window's progress, handing back at most once a frame: for comparison only, since a real
// hand-back must handle every pending event.
class SlicedProgress : public TFormProgress {
public:
    explicit SlicedProgress(TForm1& form) : TFormProgress(form) {}

    void ProcessMessages() override {
        if (lastHandBack_.isValid() && lastHandBack_.elapsed() < kFrameMs)
            return;
        TFormProgress::ProcessMessages();
        lastHandBack_.start();
    }

private:
    QElapsedTimer lastHandBack_;
};

// Counts the paint events a widget receives.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Qt's own list view over lines that are only ever appended: the other list box candidate.
class AppendOnlyModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(lines_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return lines_.at(index.row());
    }
    void Append(const QString& line) {
        const int row = static_cast<int>(lines_.size());
        beginInsertRows({}, row, row);
        lines_.append(line);
        endInsertRows();
    }

private:
    QList<QString> lines_;
};

// Appends every media line of Theme.Dat to `append` through a paint hold, handing back after
// each; returns the seconds taken.
template <typename Append> double AppendLines(QWidget* control, Append append) {
    std::ifstream in("Theme.Dat", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    PaintHold paints;
    const auto start = Clock::now();
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find("\r\n", begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + begin, end - begin);
        if (IsMediaLine(line)) {
            paints.Change(control, [&] {
                append(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
            });
            paints.HandBack();
        }
        begin = end + 2;
    }
    paints.EndRun();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int RunLists() {
    QWidget window;
    window.resize(303, 250);
    auto* ours = new TListBox(&window);
    ours->setGeometry(8, 8, 289, 97);
    auto* model = new AppendOnlyModel;
    model->setParent(&window);
    auto* qt = new QListView(&window);
    qt->setGeometry(8, 120, 289, 97);
    qt->setUniformItemSizes(true);
    qt->setModel(model);
    window.show();
    QCoreApplication::processEvents();
    PaintCount oursPaints(ours->viewport());
    PaintCount qtPaints(qt->viewport());
    const double oursSeconds =
        AppendLines(ours, [ours](const QString& line) { ours->AddItem(line); });
    const double qtSeconds = AppendLines(qt, [model](const QString& line) { model->Append(line); });
    std::printf("tlistbox_seconds=%.6f tlistbox_lines=%d tlistbox_paints=%d "
                "qlistview_seconds=%.6f qlistview_lines=%d qlistview_paints=%d\n",
                oursSeconds, ours->Count(), oursPaints.paints, qtSeconds, model->rowCount({}),
                qtPaints.paints);
    return 0;
}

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

// COUNT bare hand-backs with the window shown and nothing else to do: what one costs, apart from
// any run.
int RunHandBacks(int count) {
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("handbacks=%d plain_seconds=%.6f pass_us=%.3f\n", count, seconds,
                seconds * 1e6 / count);
    return 0;
}

// Reports nowhere and counts: RunCompile's own time and its hand-backs, without a window.
class CountingProgress : public CompileProgress {
public:
    long handBacks = 0;
    void SetStatus(const std::string&) override {}
    void AddNotFound(const DefinitionLine&) override {}
    void AddConverted(const DefinitionLine&) override {}
    void ProcessMessages() override { ++handBacks; }
};

// Hands back as the window does and shows nothing: what the passes cost inside a run, between its
// file system calls, rather than one after another. Each pass is timed on its own (two reads of
// the clock, about 30 ns each), so that the run's own time, and its spread, stay out of it.
class HandBackProgress : public CompileProgress {
public:
    double passSeconds = 0;
    void SetStatus(const std::string&) override {}
    void AddNotFound(const DefinitionLine&) override {}
    void AddConverted(const DefinitionLine&) override {}
    void ProcessMessages() override {
        const auto start = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        passSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What a run leaves in the folder: each run writes its files afresh.
void RemoveRunFiles(const std::string& output) {
    for (const std::string& name :
         {output, std::string("Images.tmp"), std::string("Images.Idx"), std::string("Compile.Log")})
        std::remove(name.c_str());
}

// Seconds of this thread's processor time: on a busy machine, what the run itself cost.
double ThreadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Took {
    double wall = 0;
    double cpu = 0;
};

template <typename Run> Took Timed(Run run) {
    const auto start = Clock::now();
    const double cpu = ThreadSeconds();
    run();
    return {std::chrono::duration<double>(Clock::now() - start).count(), ThreadSeconds() - cpu};
}

struct Terms {
    std::vector<double> headless, passes, inRun, window, own;
    void Add(double h, double p, double r, double w) {
        headless.push_back(h);
        passes.push_back(p);
        inRun.push_back(r);
        window.push_back(w);
        // Side by side in one repetition, so that the machine's load drifts out.
        own.push_back(w - h - p);
    }
    // "PREFIXheadless_seconds=... " and the rest, for `handBacks` and `listed`.
    void Print(const char* prefix, long handBacks, int listed) const {
        const double h = Median(headless), p = Median(passes), w = Median(window);
        const double r = Median(inRun);
        const double target = h + p * 1.2 + listed * 1e-6;
        // The same target with the passes as they cost inside a run.
        const double inRunTarget = h + r * 1.2 + listed * 1e-6;
        std::printf("%sinrun_pass_us=%.3f %starget_inrun_seconds=%.6f "
                    "%swindow_per_target_inrun=%.3f ",
                    prefix, r * 1e6 / static_cast<double>(std::max(1L, handBacks)), prefix,
                    inRunTarget, prefix, w / inRunTarget);
        std::printf("%sheadless_seconds=%.6f %spass_us=%.3f %starget_seconds=%.6f "
                    "%swindow_seconds=%.6f %swindow_per_headless=%.3f %swindow_per_target=%.3f "
                    "%sown_us_per_line=%.3f ",
                    prefix, h, prefix, p * 1e6 / std::max(1L, handBacks), prefix, target, prefix, w,
                    prefix, w / h, prefix, w / target, prefix,
                    Median(own) * 1e6 / std::max(1, listed));
    }
};

int RunTerms(const std::string& output, int reps) {
    Terms wall, cpu;
    long handBacks = 0;
    int listed = 0;
    {
        // Untimed: whichever run came first would pay for the process's first reads and pages.
        RemoveRunFiles(output);
        CountingProgress warmUp;
        FoundImageList found;
        RunCompile(output, found, warmUp);
    }
    for (int rep = 0; rep < reps; ++rep) {
        RemoveRunFiles(output);
        CountingProgress counting;
        FoundImageList found;
        const Took h = Timed([&] { RunCompile(output, found, counting); });
        handBacks = counting.handBacks;

        TForm1 form;
        form.show();
        // Settled first: a new window's first paint and its save dialog's first listing of the
        // folder come once, before any run, and are no part of a bare pass.
        const auto shown = Clock::now();
        while (Clock::now() - shown < std::chrono::milliseconds(100))
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        const Took p = Timed([&] {
            for (long i = 0; i < handBacks; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
        });

        RemoveRunFiles(output);
        HandBackProgress handingBack;
        FoundImageList handedBack;
        RunCompile(output, handedBack, handingBack);

        RemoveRunFiles(output);
        TFormProgress progress(form);
        const Took w = Timed([&] {
            // As the Start handler does around its run.
            progress.BeginRun();
            RunCompile(output, *FoundImages, progress);
            progress.EndRun();
        });
        if (form.StatusBar->currentMessage() != QLatin1String("DONE")) {
            std::printf("error=%s\n", qPrintable(form.StatusBar->currentMessage()));
            return 1;
        }
        listed = Lines(form.ListBoxValid) + Lines(form.ListBoxInvalid);
        // The passes in the run are timed by the clock alone: the thread's processor time is a
        // system call here, which would cost as much as a pass.
        wall.Add(h.wall, p.wall, handingBack.passSeconds, w.wall);
        cpu.Add(h.cpu, p.cpu, handingBack.passSeconds, w.cpu);
    }
    std::printf("handbacks=%ld listed=%d ", handBacks, listed);
    wall.Print("", handBacks, listed);
    cpu.Print("cpu_", handBacks, listed);
    std::printf("\n");
    return 0;
}

int main(int argc, char** argv) {
    // The dialogs and the viewer keep their history in the settings: not in the user's.
    testsupport::TemporaryHome home;
    if (!home.IsValid()) {
        std::fprintf(stderr, "theme_bench_window: cannot make a temporary home\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::strcmp(argv[1], "handbacks") == 0) {
        QApplication app(argc, argv);
        return RunHandBacks(std::max(1, std::atoi(argv[2])));
    }
    const std::string mode = argc >= 4 ? argv[1] : "";
    const bool terms = mode == "terms" && argc == 5;
    if (!terms && (argc != 4 || (mode != "compile" && mode != "framed" && mode != "sliced" &&
                                 mode != "start" && mode != "lists"))) {
        std::fprintf(stderr,
                     "usage: theme_bench_window compile|framed|sliced|start|lists FOLDER OUTPUT\n"
                     "       theme_bench_window handbacks COUNT\n"
                     "       theme_bench_window terms FOLDER OUTPUT REPS\n");
        return 2;
    }
    if (::chdir(argv[2]) != 0) {
        std::perror(argv[2]);
        return 2;
    }
    QApplication app(argc, argv);
    if (terms) {
        try {
            return RunTerms(argv[3], std::max(1, std::atoi(argv[4])));
        } catch (const std::exception& error) {
            std::printf("error=%s\n", error.what());
            return 1;
        }
    }
    if (mode == "lists")
        return RunLists();
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();

    PaintCount statusPaints(form.StatusBar);
    PaintCount invalidPaints(form.ListBoxInvalid->viewport());
    PaintCount validPaints(form.ListBoxValid->viewport());
    int statusTexts = 0;
    QObject::connect(form.StatusBar, &QStatusBar::messageChanged,
                     [&statusTexts] { ++statusTexts; });
    const std::string output = argv[3];
    double seconds = 0;
    if (mode != "start") {
        TFormProgress plain(form);
        SlicedProgress sliced(form);
        TFormProgress& progress = mode == "sliced" ? static_cast<TFormProgress&>(sliced) : plain;
        try {
            auto start = Clock::now();
            // As the Start handler does around its run.
            progress.BeginRun();
            RunCompile(output, *FoundImages, progress);
            progress.EndRun();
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
    std::printf("run_seconds=%.6f converted=%d not_found=%d rss_kib=%ld status_texts=%d "
                "status_paints=%d invalid_paints=%d valid_paints=%d\n",
                seconds, Lines(form.ListBoxValid), Lines(form.ListBoxInvalid), usage.ru_maxrss,
                statusTexts, statusPaints.paints, invalidPaints.paints, validPaints.paints);
    return 0;
}
