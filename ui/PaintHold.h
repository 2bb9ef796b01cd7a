// SPDX-License-Identifier: MIT
#pragma once
// How a run's changes to the window's controls reach the screen. What a control shows changes at
// once; its picture is painted at once when it was last painted a frame ago or more, otherwise at
// the first hand-back after that frame. A new status text (not just a count going down) is
// painted at once, with every list line held so far, because a long step may follow it with no
// hand-back in between. A paint after every line would cost more than the run's own work.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>

class PaintHold {
public:
    PaintHold();
    ~PaintHold();
    PaintHold(const PaintHold&) = delete;
    PaintHold& operator=(const PaintHold&) = delete;

    // Runs `change`, which alters what `control` shows; its picture follows as said above.
    template <typename Edit> void Change(QWidget* control, Edit&& change) {
        Slot& slot = SlotOf(control);
        Hold(slot);
        change();
        Changed(slot);
    }
    // The run's hand-back: paints what has waited a frame, then handles every pending event.
    void HandBack();
    // Paints every control whose paints are still held, so the run's end shows at once.
    void EndRun();

private:
    struct Slot {
        QPointer<QWidget> control;
        bool held = false;
        // Since the control's last paint; invalid before its first.
        QElapsedTimer painted;
        // Paints a held control once the event loop gets a frame on its own (a modal box, idle).
        QTimer frame;
    };

    Slot& SlotOf(QWidget* control);
    void Hold(Slot& slot);
    void Changed(Slot& slot);
    void Paint(Slot& slot);
    void PaintAll();
    static bool FrameOver(const Slot& slot);

    std::array<Slot, 3> slots_;
    // The status text last set, to tell a new text from a count going down.
    QString status_;
};
