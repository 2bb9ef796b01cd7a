// SPDX-License-Identifier: MIT
#pragma once
// Themes of real pictures for the reading rows, written straight in the theme format: COUNT
// pictures, each packed for its media line with a plain line after it, every picture its own.
// "small": 16 × 16 BMPs of 822 bytes; "large": 2048 × 1536 JPEGs of about half a MiB;
// "hostile": progressive JPEGs of a few hundred bytes, each declaring 16000 × 16000 pixels.

#include <QString>

// Writes the theme to `path` and its first picture beside it, as `path` + ".first.bmp" or
// ".first.jpg", for the tools that read one picture. False with `error` set when it cannot.
bool WritePictureTheme(const QString& kind, int count, const QString& path, QString& error);
