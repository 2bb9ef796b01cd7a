// SPDX-License-Identifier: MIT
#pragma once
// Pictures from untrusted bytes at a bounded cost: the format is told from the first bytes, the
// cost judged from the size and layout the picture declares before any decoding, and a picture
// decoded at a reduced size where its decoder can. Qt GUI only, so that the thumbnailer can use
// it without widgets; safe on any thread.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

// How large a decoded picture may be and what decoding it may cost.
struct PictureBound {
    QSize fit;         // fits inside, aspect kept, never scaled up; invalid: its own size
    qint64 pixels = 0; // and holds at most this many, scaled down to do so
    qint64 bytes = 0;  // of memory the decoder may use, the decoded picture included
    qint64 work = 0;   // of the picture's declared pixels that decoding may have to go through

    // A thumbnail of at most `side` × `side`.
    static PictureBound Thumbnail(int side);
    // A picture shown whole at its own size, scaled down only where it is very large.
    static PictureBound FullView();
};

// What decoding gave: the picture, or why there is none.
struct DecodedPicture {
    QImage image;      // null when `problem` says why
    QString problem;   // kTooLargeToPreview, or why the bytes do not decode
    QByteArray format; // "bmp", "gif", "jpeg", "png", "webp"; empty when none was recognised
    QSize declared;    // the size the picture declares, invalid when unknown

    bool Decoded() const { return !image.isNull(); }
};

// The problem of a picture whose declared size or layout costs more than the bound allows.
extern const QString kTooLargeToPreview;

// The picture format the first bytes of a file announce ("bmp", "gif", "jpeg", "png", "webp"), or
// an empty array when they announce none of these.
QByteArray PictureFormatOf(const QByteArray& head);

// The size `declared` takes when fitted to `bound`: scaled down, never up, keeping at least one
// pixel each way.
QSize FittedSize(const QSize& declared, const PictureBound& bound);

// Decodes the picture that `device` (open, readable, able to seek) holds from its current
// position, within `bound`.
DecodedPicture DecodePicture(QIODevice& device, const PictureBound& bound);

// Decodes the picture that `bytes` hold, within `bound`.
DecodedPicture DecodePicture(const QByteArray& bytes, const PictureBound& bound);
