// SPDX-License-Identifier: MIT
#include "BackgroundJob.h"

#include <QtConcurrent>

#include <algorithm>

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() {
    // What listens may be going too.
    blockSignals(true);
    Stop();
}

void BackgroundJob::Start(Work work) {
    Stop();
    auto progress = std::make_shared<Progress>();
    progress_ = progress;
    const int generation = generation_;
    future_ = QtConcurrent::run([work = std::move(work), progress] {
        std::function<void()> deliver = work(*progress);
        return progress->cancel ? std::function<void()>() : deliver;
    });
    // Stop waits for the work, not for this, which runs on the owner's thread; posted, so that a
    // result is never delivered inside Start, even when the work ended before it returned.
    future_.then(this, [this, generation](const std::function<void()>& deliver) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, deliver] {
                // A result queued before Stop is no longer wanted.
                if (generation != generation_)
                    return;
                progress_.reset();
                ++generation_;
                if (deliver)
                    deliver();
                emit Ended();
            },
            Qt::QueuedConnection);
    });
}

void BackgroundJob::Stop() {
    if (!progress_)
        return;
    progress_->cancel = true;
    future_.waitForFinished();
    progress_.reset();
    ++generation_;
    emit Ended();
}

double BackgroundJob::Fraction() const {
    if (!progress_ || progress_->total <= 0)
        return -1;
    // `total` may be a guess that the work outruns.
    return std::min(1.0,
                    static_cast<double>(progress_->done) / static_cast<double>(progress_->total));
}
