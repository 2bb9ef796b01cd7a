// SPDX-License-Identifier: MIT
#pragma once
// The selected row's content: its picture (animated for a GIF of several frames), fitted to the
// pane unless zoomed; its sound with Play and Stop and what playback is doing; or its bytes as a
// hex dump; and plainly, when it does not decode or cannot play, why not.

#include "EntryContent.h"

#include <QByteArray>
#include <QWidget>

#include <memory>

class QAction;
class QBuffer;
class QLabel;
class QMovie;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSoundEffect;
class QTemporaryFile;
class QToolButton;
class PictureView;

class EntryView : public QWidget {
    Q_OBJECT
public:
    // The most of a packed file read to be shown; a larger one shows its first bytes.
    static constexpr qint64 kShownLimit = 64 * 1024 * 1024;
    static constexpr qsizetype kHexLimit = 64 * 1024;

    explicit EntryView(QWidget* parent = nullptr);
    ~EntryView() override;

    // Shows `bytes`, the whole packed file of `size` bytes or its first kShownLimit, of `line`,
    // and `content`, what they decode to; with `before`, the picture another theme packs for
    // the line, beside it.
    void ShowEntry(const QString& line, const QByteArray& bytes, qint64 size,
                   const EntryContent& content, const QImage& before = QImage());
    // Shows a line with nothing packed, and why.
    void ShowText(const QString& line, const QString& text);
    void Clear();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Play();
    void Stop();
    void SayPlayback(const QString& text);
    // A zoom of `factor` times the picture's size; 0 fits it to the pane.
    void Zoom(double factor);
    void ZoomBy(double step);
    void ShowZoom();

    QLabel* title_;
    QLabel* details_;
    QScrollArea* pictureArea_;
    QWidget* pictures_;
    PictureView* picture_;
    PictureView* before_;
    QWidget* zoomBar_;
    QLabel* zoomText_;
    QAction* zoomIn_;
    QAction* zoomOut_;
    QAction* fit_;
    QAction* actual_;
    QWidget* soundBar_;
    QPushButton* play_;
    QPushButton* stop_;
    QLabel* playback_;
    QPlainTextEdit* hex_;
    EntryContent content_;
    QByteArray bytes_;
    std::unique_ptr<QBuffer> movieBuffer_;
    std::unique_ptr<QMovie> movie_;
    std::unique_ptr<QTemporaryFile> soundFile_;
    QSoundEffect* sound_ = nullptr;
};
