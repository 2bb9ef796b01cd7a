// SPDX-License-Identifier: MIT
#include "BackgroundJob.h"

#include <QThread>

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() {
    Stop();
}

void BackgroundJob::Start(Work work) {
    Stop();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    cancel_ = cancel;
    const int generation = generation_;
    thread_.reset(QThread::create([this, work = std::move(work), cancel, generation] {
        std::function<void()> deliver = work(*cancel);
        if (*cancel || !deliver)
            return;
        // The job outlives its thread, which Stop waits for; an event posted to it is dropped
        // with it.
        QMetaObject::invokeMethod(
            this,
            [this, deliver = std::move(deliver), generation] {
                if (generation != generation_)
                    return;
                thread_->wait();
                thread_.reset();
                cancel_.reset();
                ++generation_;
                deliver();
            },
            Qt::QueuedConnection);
    }));
    thread_->start();
}

void BackgroundJob::Stop() {
    if (cancel_)
        *cancel_ = true;
    if (thread_)
        thread_->wait();
    thread_.reset();
    cancel_.reset();
    ++generation_;
}
