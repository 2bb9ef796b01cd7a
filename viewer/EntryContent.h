// SPDX-License-Identifier: MIT
#pragma once
// What the content of a packed file is: a picture (Qt's image readers), a sound (libsndfile),
// or other bytes, and when its definition line names it as a picture or a sound that its bytes
// are not, why not.

#include <QByteArray>
#include <QImage>
#include <QString>

struct SoundDetails {
    int channels = 0;
    int rate = 0; // frames a second
    int bits = 0; // a sample, 0 when the format has no fixed width
    qint64 frames = 0;
    QString format; // "WAV", with its encoding: "WAV, 16-bit PCM"
    double Seconds() const { return rate > 0 ? static_cast<double>(frames) / rate : 0; }
};

struct EntryContent {
    enum Kind { kImage, kSound, kBytes, kUndecodable };
    Kind kind = kBytes;
    QImage image;   // the first frame, scaled down when the picture is very large
    QSize size;     // the picture's own size
    QString format; // the image's format, upper case: "BMP", "GIF", "JPEG"
    int frames = 1; // of an animation, 0 when the reader cannot tell
    bool animated = false;
    SoundDetails sound;
    QString problem; // for kUndecodable: what it was named as and why it is not that
};

// What a definition line names by its extension (any letter case, spaces after it ignored).
enum class NamedKind { kPicture, kSound, kOther };
NamedKind NamedKindOf(const QString& line);

// Decodes `bytes`, the content packed for the definition line `line`.
EntryContent DecodeEntry(const QByteArray& bytes, const QString& line);

// Reads the details of a sound; false, with the reason in `problem`, when it is none.
bool ReadSoundDetails(const QByteArray& bytes, SoundDetails& details, QString& problem);

// A classic hex dump of at most `limit` bytes: offset, sixteen bytes, their printable characters.
QString HexText(const QByteArray& bytes, qsizetype limit);

// "640 × 480, BMP" for an image, "2 channels, 44100 Hz, 16 bits, 1.50 s" for a sound.
QString DescribeContent(const EntryContent& content, qint64 size);
