// SPDX-License-Identifier: MIT
// What the window paints during and after a run, not only what its controls hold.

#include "CompileUnit.h"
#include "TestSupport.h"
#include "UiDriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What one control has painted so far.
class PaintLog : public QObject {
public:
    explicit PaintLog(QStatusBar* bar) : bar_(bar) { bar->installEventFilter(this); }
    explicit PaintLog(TListBox* list) : list_(list) {
        list->viewport()->installEventFilter(this);
        list->verticalScrollBar()->installEventFilter(this);
    }

    int paints = 0;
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
            text = bar_->currentMessage();
        } else if (watched == list_->viewport()) {
            ++paints;
            lines = list_->Count();
        } else {
            scrollMaximum = list_->verticalScrollBar()->maximum();
        }
        return false;
    }

private:
    QStatusBar* bar_ = nullptr;
    TListBox* list_ = nullptr;
};

// The three controls a run paints.
struct RunPaints {
    explicit RunPaints(TForm1& form)
        : status(form.StatusBar), invalid(form.ListBoxInvalid), valid(form.ListBoxValid) {}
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
};

// The window's own progress, with each step of the run taking `stepMs`: after every status text
// and every hand-back the thread is busy, as with a large file or a slow disk. Where a step is
// longer than a frame, the screen must show everything by then.
class SteppedProgress : public TFormProgress {
public:
    SteppedProgress(TForm1& form, const RunPaints& paints, int stepMs)
        : TFormProgress(form), paints_(paints), stepMs_(stepMs) {}

    void SetStatus(const std::string& text) override {
        TFormProgress::SetStatus(text);
        Step("after status \"" + text + "\"");
    }
    void ProcessMessages() override {
        TFormProgress::ProcessMessages();
        Step("after a hand-back");
    }

    std::vector<std::string> stale;

private:
    void Step(const std::string& where) {
        if (stepMs_ > 0) {
            const std::string missing = paints_.Stale();
            if (!missing.empty())
                stale.push_back(where + ": " + missing);
        }
        QThread::msleep(static_cast<unsigned long>(stepMs_));
    }

    const RunPaints& paints_;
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
// step that follows it, in every phase. Steps of 0 ms: paints held to about one a frame, and the
// run's end shown whole.
TEST_P(SteppedRunTest, EveryTextAndLineIsPaintedBeforeALongStep) {
    const StepCase step = GetParam();
    WriteTheme(step.found, step.missing);
    SteppedProgress progress(*form_, *paints_, step.stepMs);
    QElapsedTimer clock;
    clock.start();
    RunCompile(dir_ / "out.thm", *FoundImages, progress);
    // As the Start handler does once the run has returned.
    progress.EndRun();
    const qint64 elapsedMs = clock.elapsed();

    EXPECT_EQ(form_->StatusBar->currentMessage(), "DONE");
    EXPECT_EQ(form_->ListBoxValid->Count(), step.found);
    EXPECT_EQ(form_->ListBoxInvalid->Count(), step.missing);
    for (const std::string& stale : progress.stale)
        ADD_FAILURE() << stale;
    EXPECT_EQ(paints_->Stale(), "") << "at the run's end";
    if (step.stepMs == 0) {
        // One paint a frame, plus one for each new status text (seven in a run).
        const qint64 bound = elapsedMs / 16 + 9;
        EXPECT_LE(paints_->valid.paints, bound) << elapsedMs << " ms";
        EXPECT_LE(paints_->invalid.paints, bound) << elapsedMs << " ms";
        EXPECT_LE(paints_->status.paints, bound) << elapsedMs << " ms";
    }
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
