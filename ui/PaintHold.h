// SPDX-License-Identifier: MIT
#pragma once
// How a run's changes to the window's controls reach the screen: what a control shows changes at
// once, its picture at most once a frame. A paint after every line would cost more than the
// run's own work.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>

// Holds one control's paints to one a frame.
class FrameHold {
public:
    FrameHold();
    ~FrameHold() { Release(); }
    FrameHold(const FrameHold&) = delete;
    FrameHold& operator=(const FrameHold&) = delete;

    // Turns off `control`'s updates until the frame ends, unless they are off already.
    void Hold(QWidget* control);
    // Turns them on again now, which repaints the control once.
    void Release();

private:
    QTimer frame_;
    QPointer<QWidget> held_;
};

// The paints of the controls a run changes: the status bar and the two list boxes.
class PaintHold {
public:
    // Runs `change`, which alters what `control` shows; the picture follows as the hold allows.
    template <typename Edit> void Change(QWidget* control, Edit&& change) {
        Changing(control);
        change();
    }
    // The run's hand-back: handles every pending event, repaints included.
    void HandBack();
    // Paints every control whose paints are still held, so the run's end shows at once.
    void EndRun();

private:
    void Changing(QWidget* control);

    std::array<FrameHold, 3> holds_;
    std::array<QPointer<QWidget>, 3> controls_;
};
