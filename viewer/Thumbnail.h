// SPDX-License-Identifier: MIT
#pragma once
// Thumbnails of a theme: its first packed picture, no larger than asked.

#include "ThemeReader.h"

#include <QImage>
#include <QString>

#include <optional>

// The first packed file of `reader`'s theme that decodes as a picture, scaled down (never up) to
// fit `size` × `size`; nothing when none does. `problem` tells why. Reads no further than that.
std::optional<QImage> FirstPicture(ThemeReader& reader, int size, QString& problem);

// Scales `image` down, never up, to fit `size` × `size`.
QImage FitThumbnail(const QImage& image, int size);

// `ThemeViewer --thumbnail THEME PNG SIZE`, as a file manager runs it: writes PNG and returns 0,
// or tells why not on standard error and returns 1 (no picture) or 2 (usage, file errors).
int RunThumbnailer(const QStringList& arguments);
