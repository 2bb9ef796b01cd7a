// SPDX-License-Identifier: MIT
#include "NameText.h"

#include <QStringDecoder>

#include <algorithm>

QString NameText(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Most names are ASCII, where both readings agree; this is the cheap one.
    if (IsAscii(bytes))
        return QString::fromLatin1(view);
    // A byte order mark stays part of the line, as its bytes do.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(view);
    if (utf8.hasError())
        return QString::fromLatin1(view);
    return text;
}

bool IsAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
}
