// SPDX-License-Identifier: MIT
#include "EntryView.h"

#include <QAction>
#include <QAudioDevice>
#include <QBuffer>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QMovie>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSoundEffect>
#include <QTemporaryFile>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Each step multiplies the zoom by 1.25, so two steps in from 100 % give 156 %. The zoom stays
// between 1/64 and 32.
constexpr double kZoomStep = 1.25;
constexpr double kLeastZoom = 1.0 / 64;
constexpr double kMostZoom = 32;

} // namespace

// A picture at a zoom, or fitted to a size: scaled once when either changes, never in a paint.
// Scaled down smoothly; scaled up without smoothing, so each pixel of a small one stays a square.
class PictureView : public QWidget {
public:
    explicit PictureView(QWidget* parent) : QWidget(parent) {
        setAccessibleName(EntryView::tr("Packed picture"));
        setObjectName(QStringLiteral("picture"));
    }

    void SetImage(const QImage& image) {
        image_ = image;
        Rescale();
    }
    void Clear() { SetImage(QImage()); }
    // 0 fits the picture into `room`, never larger than itself.
    void SetZoom(double zoom, QSize room) {
        zoom_ = zoom;
        room_ = room;
        Rescale();
    }
    double Zoom() const { return zoom_; }
    // The zoom shown: the fitted one when fitting.
    double Scale() const {
        if (image_.isNull())
            return 1;
        if (zoom_ > 0)
            return zoom_;
        // The smaller ratio makes the whole picture fit. An 800 × 600 picture in 400 × 400 of room
        // gives min(0.5, 0.67) = 0.5. A 100 × 100 one gives 4, clamped to 1, so fitting never
        // enlarges. An empty room gives 0, clamped to 1/64.
        const double fit = std::min(static_cast<double>(room_.width()) / image_.width(),
                                    static_cast<double>(room_.height()) / image_.height());
        return std::clamp(fit, kLeastZoom, 1.0);
    }
    // What is painted, at its size on the screen.
    const QPixmap& Shown() const { return shown_; }
    const QImage& Image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (shown_.isNull())
            return;
        QPainter painter(this);
        // Centred in the widget, then only the part of the pixmap inside the exposed rectangle is
        // drawn, taken from the matching offset in the pixmap.
        const QRect at(QPoint((width() - shown_.width()) / 2, (height() - shown_.height()) / 2),
                       shown_.size());
        painter.drawPixmap(event->rect().intersected(at), shown_,
                           event->rect().intersected(at).translated(-at.topLeft()));
    }

private:
    void Rescale() {
        if (image_.isNull()) {
            // With no picture the widget shrinks to nothing, so the scroll area shows no space for
            // it.
            shown_ = QPixmap();
            setFixedSize(0, 0);
            update();
            return;
        }
        const double scale = Scale();
        // Rounded, and never below one pixel: 1000 pixels at 1/64 give 15.6, rounded to 16.
        const QSize size(std::max(1, static_cast<int>(std::lround(image_.width() * scale))),
                         std::max(1, static_cast<int>(std::lround(image_.height() * scale))));
        // At the picture's own size it is converted without a scaled copy.
        shown_ = QPixmap::fromImage(
            size == image_.size()
                ? image_
                : image_.scaled(size, Qt::IgnoreAspectRatio,
                                scale < 1 ? Qt::SmoothTransformation : Qt::FastTransformation));
        // The scroll area centres a picture smaller than its room.
        setFixedSize(size);
        update();
    }

    QImage image_;
    QPixmap shown_;
    double zoom_ = 0;
    QSize room_;
};

EntryView::EntryView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title_->setAccessibleName(tr("Entry line"));
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    details_ = new QLabel(this);
    details_->setTextFormat(Qt::PlainText);
    details_->setWordWrap(true);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details_->setAccessibleName(tr("Entry details"));

    // The scroll area is not widget-resizable, so the pictures keep their own size and Zoom calls
    // adjustSize after each change. The viewport's filter refits on resize and zooms on
    // Ctrl+wheel.
    pictureArea_ = new QScrollArea(this);
    // The picture, and the other theme's beside it when compared with one.
    pictures_ = new QWidget(pictureArea_);
    auto* sideBySide = new QHBoxLayout(pictures_);
    sideBySide->setContentsMargins(0, 0, 0, 0);
    before_ = new PictureView(pictures_);
    before_->setObjectName(QStringLiteral("before"));
    before_->setAccessibleName(tr("The other theme's picture"));
    picture_ = new PictureView(pictures_);
    sideBySide->addWidget(before_);
    sideBySide->addWidget(picture_);
    pictureArea_->setWidget(pictures_);
    pictureArea_->setWidgetResizable(false);
    pictureArea_->setAlignment(Qt::AlignCenter);
    pictureArea_->viewport()->installEventFilter(this);

    // Zoom in, zoom out, fit and 1:1, from anywhere in the window.
    zoomBar_ = new QWidget(this);
    auto* zoomRow = new QHBoxLayout(zoomBar_);
    zoomRow->setContentsMargins(0, 0, 0, 0);
    // Each action is added to this view with a window-wide shortcut and is shared by a tool
    // button, so enabling or disabling the action affects key and button alike.
    auto action = [this, zoomRow](const QString& text, const QKeySequence& key, auto slot) {
        auto* made = new QAction(text, this);
        made->setShortcut(key);
        made->setShortcutContext(Qt::WindowShortcut);
        connect(made, &QAction::triggered, this, slot);
        addAction(made);
        auto* button = new QToolButton(zoomBar_);
        button->setDefaultAction(made);
        zoomRow->addWidget(button);
        return made;
    };
    zoomIn_ = action(tr("Zoom &In"), QKeySequence::ZoomIn, [this] { ZoomBy(kZoomStep); });
    zoomOut_ = action(tr("Zoom &Out"), QKeySequence::ZoomOut, [this] { ZoomBy(1 / kZoomStep); });
    fit_ = action(tr("&Fit"), QKeySequence(tr("Ctrl+0")), [this] { Zoom(0); });
    actual_ = action(tr("&1:1"), QKeySequence(tr("Ctrl+1")), [this] { Zoom(1); });
    zoomText_ = new QLabel(zoomBar_);
    zoomText_->setAccessibleName(tr("Zoom"));
    zoomRow->addWidget(zoomText_);
    zoomRow->addStretch();

    soundBar_ = new QWidget(this);
    auto* sound = new QVBoxLayout(soundBar_);
    sound->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    play_ = new QPushButton(tr("&Play"), soundBar_);
    stop_ = new QPushButton(tr("S&top"), soundBar_);
    play_->setAccessibleName(tr("Play the packed sound"));
    stop_->setAccessibleName(tr("Stop the sound"));
    playback_ = new QLabel(soundBar_);
    playback_->setTextFormat(Qt::PlainText);
    playback_->setWordWrap(true);
    playback_->setAccessibleName(tr("Playback"));
    buttons->addWidget(play_);
    buttons->addWidget(stop_);
    buttons->addStretch();
    sound->addLayout(buttons);
    sound->addWidget(playback_);
    connect(play_, &QPushButton::clicked, this, &EntryView::Play);
    connect(stop_, &QPushButton::clicked, this, &EntryView::Stop);

    hex_ = new QPlainTextEdit(this);
    hex_->setReadOnly(true);
    hex_->setLineWrapMode(QPlainTextEdit::NoWrap);
    hex_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    hex_->setAccessibleName(tr("Packed bytes"));

    layout->addWidget(title_);
    layout->addWidget(details_);
    layout->addWidget(zoomBar_);
    layout->addWidget(pictureArea_, 1);
    layout->addWidget(soundBar_);
    layout->addWidget(hex_, 1);
    // With neither picture nor bytes shown, what is shown stays at the top.
    layout->addStretch();
    // Starts in the empty state, with every part hidden and the zoom actions disabled.
    Clear();
}

EntryView::~EntryView() {
    // The player goes before the temporary file it plays, which its members would remove first.
    delete sound_;
    sound_ = nullptr;
}

void EntryView::Clear() {
    // Stop comes first so that the temporary sound file goes before the content that says what is
    // playing. The movie goes before the buffer it reads, and the buffer before the bytes it
    // wraps.
    Stop();
    movie_.reset();
    movieBuffer_.reset();
    content_ = EntryContent();
    bytes_.clear();
    title_->clear();
    details_->setText(tr("Select a line to see what is packed for it."));
    picture_->Clear();
    before_->Clear();
    before_->hide();
    pictureArea_->hide();
    zoomBar_->hide();
    for (QAction* zoom : {zoomIn_, zoomOut_, fit_, actual_})
        zoom->setEnabled(false);
    soundBar_->hide();
    playback_->clear();
    hex_->clear();
    hex_->hide();
}

void EntryView::ShowText(const QString& line, const QString& text) {
    Clear();
    title_->setText(line);
    details_->setText(text);
}

void EntryView::ShowEntry(const QString& line, const QByteArray& bytes, qint64 size,
                          const EntryContent& content, const QImage& before) {
    Clear();
    title_->setText(line);
    bytes_ = bytes;
    // Fewer bytes than the entry's size means only a prefix was loaded. The decoded content is
    // then dropped, so the kind is kBytes and the prefix is shown as hex.
    const bool whole = bytes.size() == size;
    content_ = whole ? content : EntryContent();
    QString details = DescribeContent(content_, size);
    if (!whole)
        details += tr("; too large to decode here, its first %1 bytes are shown").arg(kHexLimit);
    details_->setText(details);
    switch (content_.kind) {
    case EntryContent::kImage:
        pictureArea_->show();
        zoomBar_->show();
        for (QAction* zoom : {zoomIn_, zoomOut_, fit_, actual_})
            zoom->setEnabled(true);
        picture_->SetImage(content_.image);
        before_->SetImage(before);
        // The other theme's picture is made visible before Zoom(0), so that the fit already halves
        // the room.
        before_->setVisible(!before.isNull());
        // Every new picture is fitted first; zooming is for the one looked at.
        Zoom(0);
        if (content_.animated) {
            // The buffer wraps the member copy of the bytes, so the data outlives this call for as
            // long as the movie reads it.
            movieBuffer_ = std::make_unique<QBuffer>(&bytes_);
            movieBuffer_->open(QIODevice::ReadOnly);
            movie_ = std::make_unique<QMovie>(movieBuffer_.get());
            // Each frame replaces the shown image and is rescaled at the current zoom.
            connect(movie_.get(), &QMovie::frameChanged, this,
                    [this] { picture_->SetImage(movie_->currentImage()); });
            movie_->start();
        }
        break;
    case EntryContent::kSound:
        soundBar_->show();
        SayPlayback(tr("Stopped"));
        break;
    case EntryContent::kUndecodable:
    case EntryContent::kBytes:
        hex_->setPlainText(HexText(bytes, kHexLimit));
        hex_->show();
        break;
    }
}

void EntryView::Zoom(double factor) {
    QSize room = pictureArea_->viewport()->size();
    // Two pictures side by side share the width less the layout spacing: 810 pixels with a spacing
    // of 10 give each 400.
    if (before_->isVisibleTo(pictures_))
        room.setWidth((room.width() - pictures_->layout()->spacing()) / 2);
    // The clamp keeps 0, which means fit, and caps the zoom at 32. ZoomBy applies the lower bound
    // itself.
    picture_->SetZoom(std::clamp(factor, 0.0, kMostZoom), room);
    before_->SetZoom(std::clamp(factor, 0.0, kMostZoom), room);
    // Needed because the scroll area does not resize its widget itself.
    pictures_->adjustSize();
    ShowZoom();
}

void EntryView::ZoomBy(double step) {
    if (content_.kind != EntryContent::kImage)
        return;
    // Steps from the scale shown, so from a fitted 0.5 one step in gives a fixed 0.625 and leaves
    // fitting.
    Zoom(std::clamp(picture_->Scale() * step, kLeastZoom, kMostZoom));
}

void EntryView::ShowZoom() {
    const int percent = static_cast<int>(std::lround(picture_->Scale() * 100));
    // The label says "Fitted" only while the zoom is 0.
    zoomText_->setText(picture_->Zoom() > 0 ? tr("%1 %").arg(percent)
                                            : tr("Fitted, %1 %").arg(percent));
}

bool EntryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pictureArea_->viewport()) {
        // A resize refits only while fitting, and only when a picture is shown.
        if (event->type() == QEvent::Resize && picture_->Zoom() == 0 &&
            content_.kind == EntryContent::kImage)
            Zoom(0);
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // A wheel turn with Ctrl zooms and is consumed even when it has no vertical part, so
            // the area never scrolls then. Without Ctrl the area scrolls as usual.
            if (wheel->modifiers() & Qt::ControlModifier) {
                if (wheel->angleDelta().y() != 0)
                    ZoomBy(wheel->angleDelta().y() > 0 ? kZoomStep : 1 / kZoomStep);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EntryView::SayPlayback(const QString& text) {
    playback_->setText(text);
}

void EntryView::Play() {
    if (content_.kind != EntryContent::kSound)
        return;
    if (QMediaDevices::audioOutputs().isEmpty()) {
        SayPlayback(tr("Cannot play: this computer has no sound output device."));
        return;
    }
    // QSoundEffect plays a file: the sound's bytes go to a temporary one, removed with it.
    if (!soundFile_) {
        // The file is written once and kept until Stop, so playing again reuses it. After a Stop,
        // the next Play writes it anew.
        soundFile_ = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                      QStringLiteral("/ThemeViewer-XXXXXX.wav"));
        // The whole of the bytes must be written and flushed before the player reads the file.
        if (!soundFile_->open() || soundFile_->write(bytes_) != bytes_.size() ||
            !soundFile_->flush()) {
            SayPlayback(tr("Cannot play: %1").arg(soundFile_->errorString()));
            soundFile_.reset();
            return;
        }
        // The player is made once, kept across entries, and reports its own changes of state into
        // the playback line.
        if (!sound_) {
            sound_ = new QSoundEffect(this);
            connect(sound_, &QSoundEffect::playingChanged, this,
                    [this] { SayPlayback(sound_->isPlaying() ? tr("Playing") : tr("Stopped")); });
            connect(sound_, &QSoundEffect::statusChanged, this, [this] {
                if (sound_->status() == QSoundEffect::Error)
                    SayPlayback(tr("Cannot play: the sound output does not take this sound (%1).")
                                    .arg(content_.sound.format));
            });
        }
        sound_->setSource(QUrl::fromLocalFile(soundFile_->fileName()));
    }
    // Said at once; playingChanged corrects it when the player's state changes.
    SayPlayback(tr("Playing"));
    sound_->play();
}

void EntryView::Stop() {
    if (sound_)
        sound_->stop();
    // Removing the file here means changing entries, which calls Clear and therefore Stop, leaves
    // no temporary file behind.
    soundFile_.reset();
    // Only a sound entry has a playback line to update.
    if (content_.kind == EntryContent::kSound)
        SayPlayback(tr("Stopped"));
}
