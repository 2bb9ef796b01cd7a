// SPDX-License-Identifier: MIT
#include "ThumbnailProvider.h"

#include "FileError.h"
#include "PictureDecoder.h"
#include "ThemeDocument.h"
#include "Thumbnail.h"

#include <QThread>

namespace {

// The one place a thumbnail is decoded.
ThumbnailProvider::Thumbnail MakeThumbnail(const ThemeDocument& document, const PackedFile& file) {
    // Runs on the pool's threads. It reads the whole packed file into memory, so larger files are
    // turned away first.
    ThumbnailProvider::Thumbnail made;
    if (file.size > kLargestPicture) {
        made.problem = kTooLargeToPreview;
        return made;
    }
    try {
        DecodedPicture picture =
            DecodePicture(document.ReadPacked(file, file.size),
                          PictureBound::Thumbnail(ThumbnailProvider::kThumbnailSize));
        made.image = std::move(picture.image);
        if (made.image.isNull())
            made.problem = picture.problem.isEmpty() ? ThumbnailProvider::tr("does not decode")
                                                     : picture.problem;
    } catch (const FileError& error) {
        // A failed read becomes the thumbnail's problem text, shown in its cell, rather than a
        // signal.
        made.problem = QString::fromStdString(error.Text());
    }
    return made;
}

} // namespace

// The cache's costs are counted in KiB, as given in StartWaiting.
ThumbnailProvider::ThumbnailProvider(QObject* parent) : QObject(parent), kept_(kKeptKiB) {
    pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

// Clearing the queue first means no further job is started while the pool finishes the running
// ones.
ThumbnailProvider::~ThumbnailProvider() {
    waiting_.clear();
    pool_.waitForDone();
}

// Setting the same document again keeps its thumbnails.
void ThumbnailProvider::SetDocument(std::shared_ptr<const ThemeDocument> document) {
    if (document == document_)
        return;
    // Results of jobs still running for the old document carry the old generation and are dropped
    // when they arrive.
    ++generation_;
    waiting_.clear();
    asked_.clear();
    kept_.clear();
    document_ = std::move(document);
}

const ThumbnailProvider::Thumbnail* ThumbnailProvider::Find(qint64 row, const PackedFile& file) {
    if (const Thumbnail* kept = kept_.object(row))
        return kept;
    // asked_ keeps a row that is waiting or being made from being queued twice.
    if (!document_ || asked_.contains(row))
        return nullptr;
    asked_.insert(row);
    waiting_.push_back({row, file});
    StartWaiting();
    return nullptr;
}

// Rows removed from asked_ are queued again by a later Find.
void ThumbnailProvider::ForgetWaiting() {
    for (const Request& request : waiting_)
        asked_.remove(request.row);
    waiting_.clear();
}

void ThumbnailProvider::StartWaiting() {
    // At most one job per thread is handed to the pool, so the others stay in waiting_, where
    // ForgetWaiting can still drop them.
    while (running_ < pool_.maxThreadCount() && !waiting_.empty()) {
        const Request request = waiting_.front();
        waiting_.pop_front();
        ++running_;
        // The document is captured by value, so a job keeps it alive even after SetDocument
        // replaces it.
        pool_.start([this, document = document_, request, generation = generation_] {
            auto made = std::make_shared<Thumbnail>(MakeThumbnail(*document, request.file));
            // Posted to this, which waits for the pool before it goes: never delivered late.
            QMetaObject::invokeMethod(
                this,
                [this, made, row = request.row, generation] {
                    --running_;
                    if (generation == generation_) {
                        asked_.remove(row);
                        // The cost is in KiB, plus one: a 96 × 96 ARGB32 image of 36864 bytes
                        // costs 37, and a null image costs 1.
                        const int kib = static_cast<int>(made->image.sizeInBytes() / 1024) + 1;
                        kept_.insert(row, new Thumbnail(std::move(*made)), kib);
                        emit Made(row);
                    }
                    // Each finished job, kept or dropped, starts the next waiting one.
                    StartWaiting();
                },
                Qt::QueuedConnection);
        });
    }
}
