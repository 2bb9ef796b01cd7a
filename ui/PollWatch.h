// SPDX-License-Identifier: MIT
#pragma once
// A run hands back to the event loop after every media line, and each hand-back's pass asks the
// system whether any of the loop's descriptors is ready: a poll that costs more than the window's
// own work for the line. While a PollWatch lives, a thread of its own waits on those descriptors
// instead, and a pass skips the poll while that thread has seen none of them become ready. The
// pass itself still runs in full, so posted events, timers and window-system events are handled at
// every hand-back as before; a descriptor that becomes ready is handled at the first hand-back
// after the watching thread has woken.
//
// It works on the GLib main context that Qt's event dispatcher of the main thread uses; with any
// other dispatcher it does nothing. One at a time: while one lives, another does nothing.

#include <cstdint>
#include <memory>

class PollWatch {
public:
    PollWatch();
    ~PollWatch();
    PollWatch(const PollWatch&) = delete;
    PollWatch& operator=(const PollWatch&) = delete;

    // Whether this one is installed (Qt uses GLib and no other watch was installed first).
    bool Active() const { return state_ != nullptr; }
    // How many passes have skipped their poll so far.
    std::uint64_t Skipped() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};
