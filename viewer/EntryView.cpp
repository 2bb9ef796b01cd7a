// SPDX-License-Identifier: MIT
#include "EntryView.h"

#include <QBuffer>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSoundEffect>
#include <QTemporaryFile>
#include <QUrl>
#include <QVBoxLayout>

EntryView::EntryView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    details_ = new QLabel(this);
    details_->setTextFormat(Qt::PlainText);
    details_->setWordWrap(true);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details_->setAccessibleName(tr("Entry details"));

    picture_ = new QLabel;
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setAccessibleName(tr("Packed picture"));
    pictureArea_ = new QScrollArea(this);
    pictureArea_->setWidget(picture_);
    pictureArea_->setWidgetResizable(true);
    pictureArea_->setAlignment(Qt::AlignCenter);

    auto* buttons = new QHBoxLayout;
    play_ = new QPushButton(tr("&Play"), this);
    stop_ = new QPushButton(tr("S&top"), this);
    play_->setAccessibleName(tr("Play the packed sound"));
    stop_->setAccessibleName(tr("Stop the sound"));
    buttons->addWidget(play_);
    buttons->addWidget(stop_);
    buttons->addStretch();
    connect(play_, &QPushButton::clicked, this, &EntryView::Play);
    connect(stop_, &QPushButton::clicked, this, &EntryView::Stop);

    hex_ = new QPlainTextEdit(this);
    hex_->setReadOnly(true);
    hex_->setLineWrapMode(QPlainTextEdit::NoWrap);
    hex_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    hex_->setAccessibleName(tr("Packed bytes"));

    layout->addWidget(title_);
    layout->addWidget(details_);
    layout->addWidget(pictureArea_, 1);
    layout->addLayout(buttons);
    layout->addWidget(hex_, 1);
    Clear();
}

EntryView::~EntryView() {
    // The player goes before the temporary file it plays, which its members would remove first.
    delete sound_;
    sound_ = nullptr;
}

void EntryView::Clear() {
    Stop();
    movie_.reset();
    movieBuffer_.reset();
    content_ = EntryContent();
    bytes_.clear();
    title_->clear();
    details_->setText(tr("Select a line to see what is packed for it."));
    picture_->clear();
    pictureArea_->hide();
    play_->hide();
    stop_->hide();
    hex_->clear();
    hex_->hide();
}

void EntryView::ShowText(const QString& line, const QString& text) {
    Clear();
    title_->setText(line);
    details_->setText(text);
}

void EntryView::ShowEntry(const QString& line, const QByteArray& bytes, qint64 size) {
    Clear();
    title_->setText(line);
    bytes_ = bytes;
    const bool whole = bytes.size() == size;
    content_ = whole ? DecodeEntry(bytes, line) : EntryContent();
    QString details = DescribeContent(content_, size);
    if (!whole)
        details += tr("; too large to decode here, its first %1 bytes are shown").arg(kHexLimit);
    details_->setText(details);
    switch (content_.kind) {
    case EntryContent::kImage:
        pictureArea_->show();
        if (content_.animated) {
            movieBuffer_ = std::make_unique<QBuffer>(&bytes_);
            movieBuffer_->open(QIODevice::ReadOnly);
            movie_ = std::make_unique<QMovie>(movieBuffer_.get());
            picture_->setMovie(movie_.get());
            movie_->start();
        } else {
            picture_->setPixmap(QPixmap::fromImage(content_.image));
        }
        break;
    case EntryContent::kSound:
        play_->show();
        stop_->show();
        break;
    case EntryContent::kUndecodable:
    case EntryContent::kBytes:
        hex_->setPlainText(HexText(bytes, kHexLimit));
        hex_->show();
        break;
    }
}

QString EntryView::DetailsText() const {
    return details_->text();
}

void EntryView::Play() {
    if (content_.kind != EntryContent::kSound)
        return;
    // QSoundEffect plays a file: the sound's bytes go to a temporary one, removed with it.
    if (!soundFile_) {
        soundFile_ = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                      QStringLiteral("/ThemeViewer-XXXXXX.wav"));
        if (!soundFile_->open() || soundFile_->write(bytes_) != bytes_.size() ||
            !soundFile_->flush()) {
            details_->setText(details_->text() +
                              tr("; cannot play: %1").arg(soundFile_->errorString()));
            soundFile_.reset();
            return;
        }
        if (!sound_)
            sound_ = new QSoundEffect(this);
        sound_->setSource(QUrl::fromLocalFile(soundFile_->fileName()));
    }
    sound_->play();
}

void EntryView::Stop() {
    if (sound_)
        sound_->stop();
    soundFile_.reset();
}
