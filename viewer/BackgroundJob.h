// SPDX-License-Identifier: MIT
#pragma once
// Work done on Qt's thread pool whose result comes back to the owner's thread, through a QFuture
// continuation with the job as its context. Starting another gives up the one running, and so
// does the job's end with its owner: the work is told to stop and waited for, so no work outlives
// what it reports to, and a result given up is never delivered.

#include <QFuture>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class BackgroundJob : public QObject {
    Q_OBJECT
public:
    // What the work and the window share while it runs.
    struct Progress {
        std::atomic<bool> cancel{false};
        std::atomic<qint64> done{0};  // of `total`, where the work can tell
        std::atomic<qint64> total{0}; // 0: no measure of how far it is
    };
    // Runs on a pool thread; returns what to do on the owner's thread with its result, or
    // nothing. It ends early when `progress.cancel` is set.
    using Work = std::function<std::function<void()>(Progress& progress)>;

    explicit BackgroundJob(QObject* parent = nullptr);
    ~BackgroundJob() override;

    // Gives up the work running, then starts `work`.
    void Start(Work work);
    // Tells the work running to stop and waits until it has; its result is dropped.
    void Stop();
    bool Running() const { return progress_ != nullptr; }
    // How far the work running is, as a fraction of its whole, at most 1; negative when it cannot
    // tell.
    double Fraction() const;

signals:
    // The work ended with a result, or was given up.
    void Ended();

private:
    QFuture<std::function<void()>> future_;
    std::shared_ptr<Progress> progress_;
    int generation_ = 0;
};
