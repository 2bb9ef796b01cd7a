// SPDX-License-Identifier: MIT
#include "PollWatch.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <glib.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

struct PollWatch::State {
    struct Watched {
        gint fd;
        gushort events;
    };

    GMainContext* context = nullptr;
    std::thread::id mainThread;
    // Written to end the watching thread's poll early: a new set to watch, or the end.
    int wake = -1;
    std::atomic<std::uint64_t> skipped{0};

    // The main thread's copy of the set last handed to the watching thread.
    std::vector<Watched> handed;

    std::mutex mutex;
    std::condition_variable wanted;
    // Under `mutex`.
    std::vector<Watched> watched;
    bool watchAgain = false;
    bool stop = false;
    // The watching thread is waiting on `watched` and has seen none of them ready.
    std::atomic<bool> quiet{false};
    std::thread thread;
};

namespace {

using State = PollWatch::State;

std::atomic<State*> installed{nullptr};

bool SameSet(const std::vector<State::Watched>& set, const GPollFD* fds, guint count) {
    if (set.size() != count)
        return false;
    for (guint i = 0; i < count; ++i)
        if (set[i].fd != fds[i].fd || set[i].events != fds[i].events)
            return false;
    return true;
}

void Signal(int eventFd) {
    const std::uint64_t one = 1;
    // A full counter still wakes the poll, which is all this is for.
    while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Watch(State& s) {
    std::vector<pollfd> fds;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wanted.wait(lock, [&s] { return s.stop || s.watchAgain; });
        if (s.stop)
            return;
        s.watchAgain = false;
        fds.clear();
        for (const State::Watched& w : s.watched)
            fds.push_back({w.fd, static_cast<short>(w.events), 0});
        fds.push_back({s.wake, POLLIN, 0});
        // From here on, a descriptor that becomes ready ends the poll below.
        s.quiet.store(true, std::memory_order_release);
        lock.unlock();
        // An error counts as something ready: the passes poll for themselves until asked again.
        while (::poll(fds.data(), fds.size(), -1) < 0 && errno == EINTR) {
        }
        lock.lock();
        s.quiet.store(false, std::memory_order_release);
        if (fds.back().revents & POLLIN) {
            std::uint64_t count;
            (void)!::read(s.wake, &count, sizeof count);
        }
    }
}

// After a pass's own poll: what it found ready is handled by that pass, so watch again from here.
void WatchAgain(State& s, const GPollFD* fds, guint count) {
    const bool changed = !SameSet(s.handed, fds, count);
    if (changed) {
        s.handed.clear();
        for (guint i = 0; i < count; ++i)
            s.handed.push_back({fds[i].fd, fds[i].events});
    }
    std::lock_guard lock(s.mutex);
    if (changed)
        s.watched = s.handed;
    if (s.quiet.load(std::memory_order_acquire)) {
        // Still watching; a new set ends that poll so that the thread takes it up.
        if (changed) {
            s.watchAgain = true;
            Signal(s.wake);
        }
        return;
    }
    if (!s.watchAgain) {
        s.watchAgain = true;
        s.wanted.notify_one();
    }
}

gint WatchedPoll(GPollFD* fds, guint count, gint timeout) {
    State* s = installed.load(std::memory_order_acquire);
    if (!s || std::this_thread::get_id() != s->mainThread)
        return g_poll(fds, count, timeout);
    // Only a pass that would not wait is skipped; one that waits for events polls as always.
    if (timeout == 0 && s->quiet.load(std::memory_order_acquire) &&
        SameSet(s->handed, fds, count)) {
        for (guint i = 0; i < count; ++i)
            fds[i].revents = 0;
        s->skipped.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    const gint result = g_poll(fds, count, timeout);
    const int error = errno;
    WatchAgain(*s, fds, count);
    errno = error;
    return result;
}

} // namespace

PollWatch::PollWatch() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    // Qt's GLib dispatcher of the main thread iterates GLib's default context.
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib"))
        return;
    GMainContext* context = g_main_context_default();
    if (g_main_context_get_poll_func(context) != g_poll)
        return;
    auto state = std::make_unique<State>();
    state->context = context;
    state->mainThread = std::this_thread::get_id();
    state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wake < 0)
        return;
    State* none = nullptr;
    if (!installed.compare_exchange_strong(none, state.get())) {
        ::close(state->wake);
        return;
    }
    try {
        state->thread = std::thread(Watch, std::ref(*state));
    } catch (const std::system_error&) {
        // Without a thread the passes just poll, as they would without a watch.
        installed.store(nullptr);
        ::close(state->wake);
        return;
    }
    g_main_context_set_poll_func(context, WatchedPoll);
    state_ = std::move(state);
}

PollWatch::~PollWatch() {
    if (!state_)
        return;
    // Installed only over GLib's own, so that is what comes back.
    g_main_context_set_poll_func(state_->context, g_poll);
    installed.store(nullptr);
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->wanted.notify_one();
    Signal(state_->wake);
    state_->thread.join();
    ::close(state_->wake);
}

std::uint64_t PollWatch::Skipped() const {
    return state_ ? state_->skipped.load(std::memory_order_relaxed) : 0;
}
