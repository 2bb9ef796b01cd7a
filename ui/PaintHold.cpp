// SPDX-License-Identifier: MIT
#include "PaintHold.h"

#include "ListBox.h"

#include <QCoreApplication>
#include <QStatusBar>

namespace {

// One frame at 60 Hz.
constexpr int FrameMs = 16;

bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// True when `a` and `b` differ only in their decimal digits: "3 Files remaining to Merge " and
// "2 Files remaining to Merge " are one text counting down.
bool SameTextBesidesDigits(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    for (;;) {
        while (i < a.size() && IsDigit(a[i]))
            ++i;
        while (j < b.size() && IsDigit(b[j]))
            ++j;
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i] != b[j])
            return false;
        ++i;
        ++j;
    }
}

} // namespace

PaintHold::PaintHold() {
    for (Slot& slot : slots_) {
        slot.frame.setSingleShot(true);
        slot.frame.setInterval(FrameMs);
        QObject::connect(&slot.frame, &QTimer::timeout, &slot.frame, [this, &slot] {
            if (slot.held)
                Paint(slot);
        });
    }
}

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
            slot.control = control;
            return slot;
        }
    }
    // More controls than slots: the last one is shared, which only costs an extra paint.
    Slot& last = slots_.back();
    if (last.held)
        Paint(last);
    last.control = control;
    return last;
}

void PaintHold::Hold(Slot& slot) {
    // Off before the change, so that its own repaint request waits for this hold.
    if (slot.held || !slot.control->updatesEnabled())
        return;
    slot.control->setUpdatesEnabled(false);
    slot.held = true;
}

void PaintHold::Changed(Slot& slot) {
    if (auto* bar = qobject_cast<QStatusBar*>(slot.control.data())) {
        const QString text = bar->currentMessage();
        const bool newText = !SameTextBesidesDigits(text, status_);
        status_ = text;
        if (newText) {
            PaintAll();
            return;
        }
    }
    if (!slot.held)
        return;
    if (FrameOver(slot))
        Paint(slot);
    else if (!slot.frame.isActive())
        slot.frame.start(FrameMs - static_cast<int>(slot.painted.elapsed()));
}

bool PaintHold::FrameOver(const Slot& slot) {
    return !slot.painted.isValid() || slot.painted.elapsed() >= FrameMs;
}

void PaintHold::Paint(Slot& slot) {
    slot.frame.stop();
    slot.held = false;
    QWidget* control = slot.control;
    if (!control)
        return;
    // The scroll bar shows every line too, and is painted with the list.
    if (auto* list = qobject_cast<TListBox*>(control))
        list->SyncScrollRange();
    control->setUpdatesEnabled(true);
    // Now, not on a later pass of the event loop: the next step may take long.
    control->repaint();
    slot.painted.start();
}

void PaintHold::PaintAll() {
    for (Slot& slot : slots_)
        if (slot.held)
            Paint(slot);
}

void PaintHold::HandBack() {
    for (Slot& slot : slots_)
        if (slot.held && FrameOver(slot))
            Paint(slot);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PaintHold::EndRun() {
    PaintAll();
    status_.clear();
}
