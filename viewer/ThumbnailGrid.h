// SPDX-License-Identifier: MIT
#pragma once
// The packed pictures of a theme as a grid of thumbnails: each cell draws its row's decoration,
// which the model hands out once it is made, a placeholder until then, and why not for a picture
// that has none. Nothing is decoded while painting.

#include <QListView>

class ThumbnailGrid : public QListView {
    Q_OBJECT
public:
    explicit ThumbnailGrid(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};
