// SPDX-License-Identifier: MIT
#pragma once
// The form's font and measures: designed in pixels at 96 dpi for a font of text height 13, and
// scaled with the text height of the font the form gets, so that a taller face or a screen of more
// pixels per inch gives every box room for its text. Qt's own scaling (a device pixel ratio)
// keeps the logical pixels per inch at 96 and magnifies the whole window; this one follows the
// logical pixels per inch the window is given (QT_FONT_DPI with Qt's scaling off) and the face.

#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QtGlobal>

inline constexpr int kDesignTextHeight = 13;
inline constexpr qreal kDesignDpi = 96.0;

// Text height of `font` as it is drawn (13 for the designed face at 96 dpi); all positions scale
// with it.
int FormTextHeight(const QFont& font);
// `value`, designed for text height 13, at text height `textHeight`, rounded.
int ScaleToTextHeight(int value, int textHeight);
QRect ScaleToTextHeight(const QRect& designed, int textHeight);

// The form's face at its size: "MS Sans Serif" 8 point (a character height of 11 pixels at
// 96 dpi), or the system's sans-serif face at the same character height where it is missing.
QFont FormFont(qreal logicalDpi);

// A text and the width it has on the form, in pixels.
struct Caption {
    QString text;
    int width;
};

// `font` as it is when every caption fits its width; otherwise narrowed, at the same character
// height, just enough that they do: a condensed face of its family where one is installed, and a
// horizontal stretch of the face beyond that.
QFont FitCaptions(QFont font, const QList<Caption>& captions);
