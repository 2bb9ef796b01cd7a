// SPDX-License-Identifier: MIT
#pragma once
// Work done on a thread of its own whose result comes back to the window's thread. Starting
// another gives up the one running, and so does the job's end with its owner: the thread is told
// to stop and waited for, so no work outlives what it reports to, and a result given up is
// never delivered.

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

class BackgroundJob : public QObject {
    Q_OBJECT
public:
    // Runs on the job's thread; returns what to do on the owner's thread with its result, or
    // nothing. It ends early when `cancel` is set.
    using Work = std::function<std::function<void()>(const std::atomic<bool>& cancel)>;

    explicit BackgroundJob(QObject* parent = nullptr);
    ~BackgroundJob() override;

    // Gives up the work running, then starts `work`.
    void Start(Work work);
    // Tells the work running to stop and waits until it has; its result is dropped.
    void Stop();
    bool Running() const { return thread_ != nullptr; }

private:
    std::unique_ptr<QThread> thread_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    int generation_ = 0;
};
