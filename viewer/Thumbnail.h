// SPDX-License-Identifier: MIT
#pragma once
// Thumbnails of a theme: its first packed picture, no larger than asked.

#include "ThemeReader.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// No picture is larger than this in a theme anyone opens; a larger block is passed over.
constexpr qint64 kLargestPicture = 256 * 1024 * 1024;

// The first packed file of `reader`'s theme that decodes as a picture, scaled down (never up) to
// fit `size` × `size`; nothing when none does. `problem` tells why. Reads no further than that.
std::optional<QImage> FirstPicture(ThemeReader& reader, int size, QString& problem);

// Scales `image` down, never up, to fit `size` × `size`.
QImage FitThumbnail(const QImage& image, int size);

// `bytes` decoded as a picture fitting `size` × `size`, a large one decoded straight to that
// size where its format allows; nothing when they are no picture.
std::optional<QImage> DecodeThumbnail(QByteArray bytes, int size);

// What a file manager asks of the thumbnailer: a PNG of at most `size` × `size` of `theme`'s first
// picture, written into the file at `png` (never through a link, nor renamed over it, as the file
// manager may have opened it). Returns 0, or tells why not on standard error and returns 1 (no
// picture) or 2 (file errors).
int RunThumbnailer(const QString& theme, const QString& png, int size);
