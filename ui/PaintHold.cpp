// SPDX-License-Identifier: MIT
#include "PaintHold.h"

#include <QCoreApplication>

namespace {

// One frame at 60 Hz.
constexpr int FrameMs = 16;

} // namespace

FrameHold::FrameHold() {
    frame_.setSingleShot(true);
    frame_.setInterval(FrameMs);
    QObject::connect(&frame_, &QTimer::timeout, &frame_, [this] { Release(); });
}

void FrameHold::Hold(QWidget* control) {
    if (!control->updatesEnabled())
        return;
    control->setUpdatesEnabled(false);
    held_ = control;
    frame_.start();
}

void FrameHold::Release() {
    frame_.stop();
    if (held_)
        held_->setUpdatesEnabled(true);
    held_ = nullptr;
}

void PaintHold::Changing(QWidget* control) {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i] == control || !controls_[i]) {
            controls_[i] = control;
            holds_[i].Hold(control);
            return;
        }
    }
}

void PaintHold::HandBack() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PaintHold::EndRun() {
    for (FrameHold& hold : holds_)
        hold.Release();
}
