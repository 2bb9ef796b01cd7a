// SPDX-License-Identifier: MIT
#include "FormMetrics.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

namespace {

// Narrower than this is no longer easy to read; a caption that still does not fit stays cut.
constexpr int kNarrowestStretch = 50;

bool CaptionsFit(const QFont& font, const QList<Caption>& captions) {
    const QFontMetrics metrics(font);
    for (const Caption& caption : captions)
        if (metrics.horizontalAdvance(caption.text) > caption.width)
            return false;
    return true;
}

} // namespace

int FormTextHeight(const QFont& font) {
    // Measured: a face that stands in for the designed one may be taller at the same size.
    return QFontMetrics(font).height();
}

int ScaleToTextHeight(int value, int textHeight) {
    return (value * textHeight + kDesignTextHeight / 2) / kDesignTextHeight;
}

QRect ScaleToTextHeight(const QRect& designed, int textHeight) {
    return QRect(ScaleToTextHeight(designed.x(), textHeight),
                 ScaleToTextHeight(designed.y(), textHeight),
                 ScaleToTextHeight(designed.width(), textHeight),
                 ScaleToTextHeight(designed.height(), textHeight));
}

QFont FormFont(qreal logicalDpi) {
    const QString designed = QStringLiteral("MS Sans Serif");
    QFont font(designed);
    if (!QFontDatabase::families().contains(designed, Qt::CaseInsensitive)) {
        QFont sans(QStringLiteral("Sans Serif"));
        sans.setStyleHint(QFont::SansSerif);
        font = QFont(QFontInfo(sans).family());
    }
    // 8 point: a character height of 11 pixels at 96 dpi.
    font.setPixelSize(qRound(8.0 * logicalDpi / 72.0));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont FitCaptions(QFont font, const QList<Caption>& captions) {
    // Measured, not computed: hinting rounds each glyph's advance, so widths do not scale evenly.
    // Asking for a stretch picks the family's condensed face where fontconfig has one.
    for (int stretch = QFont::Unstretched; stretch > kNarrowestStretch; --stretch) {
        font.setStretch(stretch);
        if (CaptionsFit(font, captions))
            return font;
    }
    font.setStretch(kNarrowestStretch);
    return font;
}
