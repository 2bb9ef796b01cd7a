// SPDX-License-Identifier: MIT
#include "PaintHold.h"

#include "ListBox.h"

#include <QCoreApplication>

namespace {

// One frame at 60 Hz.
constexpr std::chrono::milliseconds kFrame{16};

} // namespace

PaintHold::~PaintHold() {
    for (Slot& slot : slots_)
        if (slot.held && slot.control)
            slot.control->setUpdatesEnabled(true);
}

PaintHold::Slot& PaintHold::SlotOf(QWidget* control) {
    for (Slot& slot : slots_) {
        if (slot.control == control)
            return slot;
        if (!slot.control) {
            Take(slot, control);
            return slot;
        }
    }
    // More controls than slots: the last one is shared, which only costs an extra paint.
    Slot& last = slots_.back();
    if (last.held)
        Paint(last, Clock::now());
    Take(last, control);
    return last;
}

void PaintHold::Take(Slot& slot, QWidget* control) {
    slot = Slot();
    slot.control = control;
    slot.list = qobject_cast<TListBox*>(control);
}

void PaintHold::Hold(Slot& slot) {
    // Off before the change, so that its own repaint request waits for this hold.
    if (slot.held || !slot.control->updatesEnabled())
        return;
    slot.control->setUpdatesEnabled(false);
    slot.held = true;
    ++held_;
}

void PaintHold::Changed(Slot& slot) {
    if (!slot.held)
        return;
    const Clock::time_point now = Clock::now();
    if (FrameOver(slot, now))
        Paint(slot, now);
}

bool PaintHold::FrameOver(const Slot& slot, Clock::time_point now) {
    return !slot.painted || now - slot.paintedAt >= kFrame;
}

void PaintHold::Paint(Slot& slot, Clock::time_point now) {
    slot.held = false;
    --held_;
    QWidget* control = slot.control;
    if (!control)
        return;
    // The scroll bar shows every line too, and is painted with the list.
    if (slot.list)
        slot.list->SyncScrollRange();
    control->setUpdatesEnabled(true);
    // Now, not on a later pass of the event loop: the next step may take long.
    control->repaint();
    slot.painted = true;
    slot.paintedAt = now;
}

void PaintHold::PaintAll() {
    if (held_ == 0)
        return;
    const Clock::time_point now = Clock::now();
    for (Slot& slot : slots_)
        if (slot.held)
            Paint(slot, now);
}

void PaintHold::HandBack() {
    if (held_ > 0) {
        const Clock::time_point now = Clock::now();
        for (Slot& slot : slots_)
            if (slot.held && FrameOver(slot, now))
                Paint(slot, now);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
