// SPDX-License-Identifier: MIT
#pragma once
// Thumbnails of a theme's packed pictures, made on a pool of threads (as many as the machine has
// cores), each job reading only its own packed file and decoding it at the thumbnail's size, in
// the order they were asked for. A bounded cache keeps the ones made; those asked for but not
// yet started are forgotten when the view scrolls past them.

#include "ThemeReader.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <memory>

class ThemeDocument;

class ThumbnailProvider : public QObject {
    Q_OBJECT
public:
    static constexpr int kThumbnailSize = 96;
    // The cache's bound, in KiB: several screens of thumbnails, whatever the theme's size.
    static constexpr int kKeptKiB = 48 * 1024;

    struct Thumbnail {
        QImage image;    // null when it did not decode
        QString problem; // why not, then
    };

    explicit ThumbnailProvider(QObject* parent = nullptr);
    ~ThumbnailProvider() override;

    // Thumbnails of `document` from now on; those of another are dropped.
    void SetDocument(std::shared_ptr<const ThemeDocument> document);
    // The thumbnail of theme row `row`, whose packed file is `file`; null while it is made, when
    // Made(row) follows.
    const Thumbnail* Find(qint64 row, const PackedFile& file);
    // Those asked for and not started are not made.
    void ForgetWaiting();

signals:
    void Made(qint64 row);

private:
    struct Request {
        qint64 row;
        PackedFile file;
    };
    void StartWaiting();

    std::shared_ptr<const ThemeDocument> document_;
    QCache<qint64, Thumbnail> kept_;
    std::deque<Request> waiting_;
    QSet<qint64> asked_; // waiting or being made
    int running_ = 0;
    int generation_ = 0;
    QThreadPool pool_;
};
