// SPDX-License-Identifier: MIT
#pragma once
// How a run's changes to the window's controls reach the screen: the one frame rule. What a
// control shows changes at once; its picture is painted at once when it was last painted a frame
// ago or more, and otherwise held: each hand-back paints the held controls whose frame is over,
// then handles every pending event. A change that begins a new step of the run paints every
// control at once, because the step may take long with no hand-back; so does the run's end. A
// paint after every line would cost more than the run's own work.

#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>

class TListBox;

class PaintHold {
public:
    PaintHold() = default;
    ~PaintHold();
    PaintHold(const PaintHold&) = delete;
    PaintHold& operator=(const PaintHold&) = delete;

    // Runs `change`, which alters what `control` shows; its picture follows with the frame.
    template <typename Edit> void Change(QWidget* control, Edit&& change) {
        Slot& slot = SlotOf(control);
        Hold(slot);
        change();
        Changed(slot);
    }
    // The same for a change that begins a new step: every held control is painted at once.
    template <typename Edit> void NewStep(QWidget* control, Edit&& change) {
        Change(control, change);
        PaintAll();
    }
    // The run's hand-back: paints what has waited a frame, then handles every pending event.
    void HandBack();
    // Paints every control whose paints are still held, so the run's end shows at once.
    void EndRun() { PaintAll(); }

private:
    using Clock = std::chrono::steady_clock;

    struct Slot {
        QPointer<QWidget> control;
        // The control as a list box, whose scroll range is brought up to date before its paint.
        TListBox* list = nullptr;
        bool held = false;
        bool painted = false;
        Clock::time_point paintedAt;
    };

    Slot& SlotOf(QWidget* control);
    static void Take(Slot& slot, QWidget* control);
    void Hold(Slot& slot);
    void Changed(Slot& slot);
    static bool FrameOver(const Slot& slot, Clock::time_point now);
    void Paint(Slot& slot, Clock::time_point now);
    void PaintAll();

    std::array<Slot, 3> slots_;
    int held_ = 0;
};
