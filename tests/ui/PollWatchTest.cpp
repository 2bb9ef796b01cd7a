// SPDX-License-Identifier: MIT
// The hand-backs of a run with the poll watch on: they skip the system's poll while nothing is
// ready, and still handle every kind of event the event loop handles.
#include "PollWatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kQuietHandBacks = 2000;

void HandBacks(int count) {
    for (int i = 0; i < count; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Hands back until `done` or five seconds; returns how many hand-backs it took, -1 for never.
template <typename Done> int HandBackUntil(Done done) {
    QElapsedTimer clock;
    clock.start();
    for (int count = 1; clock.elapsed() < 5000; ++count) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done())
            return count;
    }
    return -1;
}

// Hands back until a hundred hand-backs in a row skip their poll: the watching thread has taken
// up the loop's descriptors and seen them quiet (on a busy machine it may take a while to be
// scheduled, and what was ready at the last poll may wake it once more).
bool Quiet(const PollWatch& watch) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        const std::uint64_t before = watch.Skipped();
        HandBacks(100);
        if (watch.Skipped() - before == 100)
            return true;
    }
    return false;
}

class Counter : public QObject {
public:
    int events = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++events;
        return true;
    }
};

struct Pipe {
    Pipe() {
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            ends[0] = ends[1] = -1;
    }
    ~Pipe() {
        for (int end : ends)
            if (end >= 0)
                ::close(end);
    }
    bool Write() const { return ::write(ends[1], "x", 1) == 1; }
    void Drain() const {
        char byte;
        while (::read(ends[0], &byte, 1) == 1) {
        }
    }
    int ends[2];
};

TEST(PollWatch, SkipsThePollOfHandBacksWhileNothingIsReady) {
    std::uint64_t skipped = 0;
    {
        PollWatch watch;
        ASSERT_TRUE(watch.Active()) << "Qt's event loop here runs on GLib";
        ASSERT_TRUE(Quiet(watch));
        const std::uint64_t before = watch.Skipped();
        HandBacks(kQuietHandBacks);
        skipped = watch.Skipped() - before;
        // Nothing becomes ready here, so nothing makes them poll again.
        EXPECT_GT(skipped, kQuietHandBacks / 2);
        EXPECT_LE(skipped, static_cast<std::uint64_t>(kQuietHandBacks));
        // One at a time: a second one leaves the first in charge.
        PollWatch second;
        EXPECT_FALSE(second.Active());
    }
    // Gone, it has put the loop's own poll back, so the next one can take its place.
    PollWatch next;
    EXPECT_TRUE(next.Active());
}

// Posted events, also from another thread, and due timers need no poll: the very next hand-back
// handles them, as it would without the watch.
TEST(PollWatch, TheNextHandBackHandlesPostedEventsAndDueTimers) {
    PollWatch watch;
    ASSERT_TRUE(watch.Active());
    ASSERT_TRUE(Quiet(watch));

    Counter receiver;
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    HandBacks(1);
    EXPECT_EQ(receiver.events, 1);

    std::thread poster(
        [&receiver] { QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User)); });
    poster.join();
    HandBacks(1);
    EXPECT_EQ(receiver.events, 2);

    // Timers are not the poll's to tell: one that is due fires in the next pass, also one that
    // skips its poll (most of these rounds).
    int skippingRounds = 0;
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(Quiet(watch));
        bool fired = false;
        QTimer::singleShot(2, [&fired] { fired = true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::uint64_t skipped = watch.Skipped();
        HandBacks(1);
        EXPECT_TRUE(fired) << "round " << round;
        skippingRounds += watch.Skipped() > skipped;
    }
    EXPECT_GT(skippingRounds, 0);
}

// A descriptor the loop watches (a socket notifier: D-Bus, input methods, assistive technology)
// is handled once it is ready, also one registered after the watch began, and a wait for
// events still waits and wakes.
TEST(PollWatch, ReadyDescriptorsAreHandledAndWaitsStillWake) {
    PollWatch watch;
    ASSERT_TRUE(watch.Active());

    for (int round = 0; round < 3; ++round) {
        Pipe pipe;
        ASSERT_GE(pipe.ends[0], 0);
        int activations = 0;
        QSocketNotifier notifier(pipe.ends[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            ++activations;
            pipe.Drain();
        });
        // Quiet again with the new descriptor among those watched.
        ASSERT_TRUE(Quiet(watch)) << "round " << round;

        ASSERT_TRUE(pipe.Write());
        EXPECT_GT(HandBackUntil([&] { return activations > 0; }), 0) << "round " << round;
        EXPECT_EQ(activations, 1);
        // Handled, it does not keep the hand-backs polling.
        HandBacks(kQuietHandBacks);
        EXPECT_EQ(activations, 1);
    }

    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GE(clock.elapsed(), 25);
    EXPECT_LT(clock.elapsed(), 5000);
}

} // namespace
