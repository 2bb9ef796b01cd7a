// SPDX-License-Identifier: MIT
#pragma once
// The packed pictures of a theme as a grid of thumbnails. A thumbnail is made when its cell is
// first painted, and a bounded number of them kept; a paint that has spent its share of time
// draws the remaining cells as placeholders and paints again once the window has handled what
// waits, so scrolling through thousands of pictures never holds the window.

#include <QCache>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>

#include <memory>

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

    explicit ThumbnailGrid(QWidget* parent = nullptr);
    // Shows the rows of `model`, a model of pictures; kept thumbnails go with its document.
    void SetPictures(ThemeModel* model);

    // Thumbnails made so far, and whether the one of theme row `themeRow` is kept.
    qint64 Made() const { return made_; }
    bool Holds(qint64 themeRow) const { return thumbnails_.contains(themeRow); }
    // Whether cells were left as placeholders, to be painted again.
    bool Pending() const { return pending_; }

    struct Thumbnail {
        QImage image; // null when the packed file does not decode as a picture
    };
    // The thumbnail of the shown row `row`, made now when the paint's time allows; null when
    // it is left for a later paint.
    const Thumbnail* ThumbnailAt(int row);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeModel* pictures_ = nullptr;
    std::weak_ptr<const ThemeDocument> document_;
    QCache<qint64, Thumbnail> thumbnails_;
    QElapsedTimer paintClock_;
    qint64 made_ = 0;
    bool pending_ = false;
    bool repaintQueued_ = false;
};
