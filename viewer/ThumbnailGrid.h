// SPDX-License-Identifier: MIT
#pragma once
// The packed pictures of a theme as a grid of thumbnails. A thumbnail is made when its cell is
// first painted, and a bounded number of them kept; a paint that has spent its share of time
// draws the remaining cells as placeholders and paints again once the window has handled what
// waits, so scrolling through thousands of pictures never holds the window. A picture of many
// bytes, which alone would take longer than that share, is made on a thread of its own.

#include <QCache>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>

#include "ThemeReader.h"

#include <QSet>

#include <deque>
#include <memory>
#include <utility>

class BackgroundJob;
class ThemeDocument;
class ThemeModel;

class ThumbnailGrid : public QListView {
    Q_OBJECT
public:
    static constexpr int kThumbnailSize = 96;
    // Thumbnails kept: several screens of them, about 36 KiB each.
    static constexpr int kKeptThumbnails = 1024;
    // A paint makes thumbnails for at most this long before it leaves the rest for later.
    static constexpr int kPaintBudgetMs = 30;
    // Pictures of more bytes are made off the window's thread: a 1920 × 1080 BMP of 6 MB takes
    // about 10 ms, a 4000 × 3000 one of 36 MB a quarter of a second.
    static constexpr qint64 kInlineBytes = 4 * 1024 * 1024;

    explicit ThumbnailGrid(QWidget* parent = nullptr);
    ~ThumbnailGrid() override;
    // Shows the rows of `model`, a model of pictures; kept thumbnails go with its document.
    void SetPictures(ThemeModel* model);

    // Thumbnails made so far, and whether the one of theme row `themeRow` is kept.
    qint64 Made() const { return made_; }
    bool Holds(qint64 themeRow) const { return thumbnails_.contains(themeRow); }
    // Whether cells were left as placeholders, to be painted again or made on the thread.
    bool Pending() const;

    struct Thumbnail {
        QImage image; // null when the packed file does not decode as a picture
    };
    // The thumbnail of the shown row `row`, made now when the paint's time allows; null when
    // it is left for a later paint.
    const Thumbnail* ThumbnailAt(int row);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void MakeNextLarge();

    ThemeModel* pictures_ = nullptr;
    std::weak_ptr<const ThemeDocument> document_;
    QCache<qint64, Thumbnail> thumbnails_;
    QElapsedTimer paintClock_;
    qint64 made_ = 0;
    bool pending_ = false;
    bool repaintQueued_ = false;
    // Large pictures waiting for the thread, in the order their cells were painted.
    std::deque<std::pair<qint64, PackedFile>> large_;
    QSet<qint64> waiting_;
    BackgroundJob* making_;
};
