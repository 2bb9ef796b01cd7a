// SPDX-License-Identifier: MIT
// What the window paints during and after a run, not only what its controls hold.

#include "CompileUnit.h"
#include "Countdown.h"
#include "TestSupport.h"
#include "UiDriver.h"

#include <QApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The run's calls of the progress, on the test's clock: when each began and ended, and whether it
// began a new step (a status other than the merge's count), which paints everything at once.
struct Calls {
    struct Call {
        Clock::time_point start;
        Clock::time_point end;
        bool newStep = false;
        // The control the call changed; none for a hand-back.
        const QWidget* changed = nullptr;
    };
    // The call in progress, -1 between them.
    int current = -1;
    std::vector<Call> calls;
};

// What one control has painted so far.
class PaintLog : public QObject {
public:
    PaintLog(QStatusBar* bar, const Calls& calls) : bar_(bar), calls_(calls) {
        bar->installEventFilter(this);
    }
    PaintLog(TListBox* list, const Calls& calls) : list_(list), calls_(calls) {
        list->viewport()->installEventFilter(this);
        list->verticalScrollBar()->installEventFilter(this);
    }

    const QWidget* Control() const {
        return bar_ ? static_cast<const QWidget*>(bar_) : static_cast<const QWidget*>(list_);
    }

    int paints = 0;
    // For each paint, the call it came in (-1: none, as at the run's end).
    std::vector<int> paintedIn;
    // The status text, or the list's line count, at the last paint.
    QString text;
    int lines = 0;
    // The scroll bar's maximum at its last paint.
    int scrollMaximum = -1;

    // True when the control's picture shows what it holds now.
    bool ShowsWhatItHolds() const {
        if (bar_)
            return paints > 0 && text == bar_->currentMessage();
        if (list_->Count() > 0 && (paints == 0 || lines != list_->Count()))
            return false;
        const QScrollBar* bar = list_->verticalScrollBar();
        return !bar->isVisible() || scrollMaximum == bar->maximum();
    }
    std::string Describe() const {
        if (bar_)
            return "status painted \"" + text.toStdString() + "\", holds \"" +
                   bar_->currentMessage().toStdString() + "\"";
        return list_->objectName().toStdString() + " painted " + std::to_string(lines) +
               " lines, holds " + std::to_string(list_->Count()) + "; scroll maximum painted " +
               std::to_string(scrollMaximum) + ", holds " +
               std::to_string(list_->verticalScrollBar()->maximum());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        if (bar_) {
            ++paints;
            paintedIn.push_back(calls_.current);
            text = bar_->currentMessage();
        } else if (watched == list_->viewport()) {
            ++paints;
            paintedIn.push_back(calls_.current);
            lines = list_->Count();
        } else {
            scrollMaximum = list_->verticalScrollBar()->maximum();
        }
        return false;
    }

private:
    QStatusBar* bar_ = nullptr;
    TListBox* list_ = nullptr;
    const Calls& calls_;
};

// The three controls a run paints.
struct RunPaints {
    explicit RunPaints(TForm1& form)
        : status(form.StatusBar, calls), invalid(form.ListBoxInvalid, calls),
          valid(form.ListBoxValid, calls) {}
    Calls calls;
    PaintLog status;
    PaintLog invalid;
    PaintLog valid;

    // Empty when every control shows what it holds; otherwise what does not.
    std::string Stale() const {
        std::string stale;
        for (const PaintLog* log : {&status, &invalid, &valid})
            if (!log->ShowsWhatItHolds())
                stale += log->Describe() + "; ";
        return stale;
    }

    // Empty when no control was painted twice within a frame, by the frame rule: the hold reads
    // its clock inside a call, so its paints in calls i and then j need a frame from the start of
    // i to the end of j, unless j begins a new step or is the run's end. Only the hold's paints
    // count: those in a hand-back or in a change of that control. A paint of one control while
    // another is changed is Qt's own (a relayout once a scroll bar appears, flushed with the
    // other's paint), and so is a second paint in one call.
    std::string WithinAFrame() const {
        std::string found;
        for (const PaintLog* log : {&status, &invalid, &valid}) {
            int previous = -1;
            for (const int j : log->paintedIn) {
                if (j < 0) {
                    previous = -1;
                    continue;
                }
                const Calls::Call& call = calls.calls[j];
                if (j == previous || (call.changed && call.changed != log->Control()))
                    continue;
                if (previous >= 0 && !call.newStep &&
                    call.end - calls.calls[previous].start < std::chrono::milliseconds(16))
                    found += log->Describe() + ": painted in calls " + std::to_string(previous) +
                             " and " + std::to_string(j) + "; ";
                previous = j;
            }
        }
        return found;
    }
};

// The window's own progress, with each step of the run taking `stepMs`: after every status text
// and every hand-back the thread is busy, as with a large file or a slow disk. Where a step is
// longer than a frame, the screen must show everything by then.
class SteppedProgress : public TFormProgress {
public:
    SteppedProgress(TForm1& form, RunPaints& paints, int stepMs)
        : TFormProgress(form), form_(form), paints_(paints), stepMs_(stepMs) {}

    void SetStatus(const std::string& text) override {
        Record(form_.StatusBar, true, [&] { TFormProgress::SetStatus(text); });
        Step("after status \"" + text + "\"");
    }
    void SetCountdown(std::size_t remaining) override {
        Record(form_.StatusBar, false, [&] { TFormProgress::SetCountdown(remaining); });
        Step("after countdown " + std::to_string(remaining));
    }
    void AddNotFound(const DefinitionLine& line) override {
        Record(form_.ListBoxInvalid, false, [&] { TFormProgress::AddNotFound(line); });
    }
    void AddConverted(const DefinitionLine& line) override {
        Record(form_.ListBoxValid, false, [&] { TFormProgress::AddConverted(line); });
    }
    void ProcessMessages() override {
        Record(nullptr, false, [&] { TFormProgress::ProcessMessages(); });
        Step("after a hand-back");
    }

    std::vector<std::string> stale;

private:
    template <typename Call> void Record(const QWidget* changed, bool newStep, Call call) {
        Calls& calls = paints_.calls;
        calls.current = static_cast<int>(calls.calls.size());
        calls.calls.push_back({Clock::now(), {}, newStep, changed});
        call();
        calls.calls.back().end = Clock::now();
        calls.current = -1;
    }

    void Step(const std::string& where) {
        if (stepMs_ > 0) {
            const std::string missing = paints_.Stale();
            if (!missing.empty())
                stale.push_back(where + ": " + missing);
        }
        QThread::msleep(static_cast<unsigned long>(stepMs_));
    }

    const TForm1& form_;
    RunPaints& paints_;
    int stepMs_;
};

class PaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        form_ = std::make_unique<TForm1>();
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        paints_ = std::make_unique<RunPaints>(*form_);
    }
    void TearDown() override {
        paints_.reset();
        form_.reset();
    }

    // A definition of `found` media lines whose files exist and `missing` whose files do not,
    // alternating, with a plain line between.
    static void WriteTheme(int found, int missing) {
        std::string definition;
        for (int i = 0; i < std::max(found, missing); ++i) {
            if (i < found) {
                const std::string name = "f" + std::to_string(i) + ".bmp";
                definition += "Found" + std::to_string(i) + "=" + name + "\r\n";
                testsupport::WriteFile(name, "BM" + std::to_string(i));
            }
            if (i < missing)
                definition += "Gone" + std::to_string(i) + "=g" + std::to_string(i) + ".wav\r\n";
            definition += "Plain" + std::to_string(i) + "=text\r\n";
        }
        testsupport::WriteFile("Theme.Dat", definition);
    }

    testsupport::ScratchDir dir_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<RunPaints> paints_;
};

struct StepCase {
    int stepMs;
    int found;
    int missing;
};

class SteppedRunTest : public PaintTest, public ::testing::WithParamInterface<StepCase> {};

// Steps longer than a frame: every status text and every list line is on the screen before the
// step that follows it, in every phase. Steps of 0 ms: paints held to one a frame, and the run's
// end shown whole.
TEST_P(SteppedRunTest, EveryTextAndLineIsPaintedBeforeALongStep) {
    const StepCase step = GetParam();
    WriteTheme(step.found, step.missing);
    SteppedProgress progress(*form_, *paints_, step.stepMs);
    RunCompile(dir_ / "out.thm", *FoundImages, progress);
    // As the Start handler does once the run has returned.
    progress.EndRun();

    EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE");
    EXPECT_EQ(form_->ListBoxValid->Count(), step.found);
    EXPECT_EQ(form_->ListBoxInvalid->Count(), step.missing);
    for (const std::string& stale : progress.stale)
        ADD_FAILURE() << stale;
    EXPECT_EQ(paints_->Stale(), "") << "at the run's end";
    EXPECT_EQ(paints_->WithinAFrame(), "");
}

INSTANTIATE_TEST_SUITE_P(Steps, SteppedRunTest,
                         ::testing::Values(StepCase{0, 600, 600}, StepCase{20, 3, 2},
                                           StepCase{300, 2, 1}),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                             return std::to_string(info.param.stepMs) + "ms";
                         });

// Through Start, with nothing handled after the handler returns: the last status text and every
// line are painted when the run ends, also over an existing theme file.
TEST_F(PaintTest, RunThroughStartEndsPainted) {
    WriteTheme(40, 40);
    for (const char* pass : {"fresh output", "replacing the theme"}) {
        AnswerSaveDialog(QString::fromStdString(dir_ / "out.thm"));
        form_->ButtonStartClick();
        EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE") << pass;
        EXPECT_EQ(paints_->Stale(), "") << pass;
    }
    EXPECT_EQ(form_->ListBoxValid->Count(), 80);
}

// Before the error box is shown, the failing phase's status and the lines so far are painted.
TEST_F(PaintTest, FailedRunIsPaintedBeforeItsErrorBox) {
    struct Case {
        const char* name;
        bool removeMedia;
        const char* status;
    };
    for (const Case& failure :
         {Case{"no definition file", false, "Finding Image Files"},
          Case{"a media file gone before the merge", true, "Creating Temporary Files"}}) {
        SCOPED_TRACE(failure.name);
        if (failure.removeMedia)
            WriteTheme(30, 30);
        std::string staleAtBox = "<no error box>";
        QString boxText;
        // The filter sees the box as it is shown, before its own event loop paints anything.
        struct ShowFilter : QObject {
            std::function<void()> shown;
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched) && shown) {
                    shown();
                    shown = nullptr;
                }
                return false;
            }
        } filter;
        filter.shown = [&] { staleAtBox = paints_->Stale(); };
        qApp->installEventFilter(&filter);
        ErrorBoxSeen box;
        AnswerSaveDialog(QString::fromStdString(dir_ / "out.thm"), nullptr, [&] {
            if (failure.removeMedia)
                // Found by the scan, gone when the merge opens it.
                QObject::connect(form_->StatusBar, &QStatusBar::messageChanged, &filter,
                                 [](const QString& text) {
                                     if (text == QLatin1String("Creating Temporary Files"))
                                         std::remove("f0.bmp");
                                 });
            AnswerErrorBox(&box);
        });
        form_->ButtonStartClick();
        qApp->removeEventFilter(&filter);
        EXPECT_EQ(box.text, "File not found.");
        EXPECT_EQ(form_->StatusBar->currentMessage(), failure.status);
        EXPECT_EQ(staleAtBox, "");
    }
    EXPECT_EQ(form_->ListBoxValid->Count(), 30);
}

} // namespace
