// SPDX-License-Identifier: MIT
#include "PictureThemes.h"

#include "HostilePictures.h"
#include "LittleEndian.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Four bytes as EncodeInt32 lays them out; the value is narrowed to 32 bits first, so callers can
// pass sizes counted in 64 bits.
void Append32(std::string& out, std::int64_t value) {
    unsigned char bytes[4];
    EncodeInt32(static_cast<std::int32_t>(value), bytes);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// A quality of -1 leaves the writer's default; if the writer fails the returned array is empty.
QByteArray Encode(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A 16 × 16 BMP whose pixels follow `n`: one encoding, its pixel bytes changed for each picture.
QByteArray SmallPicture(const QByteArray& model, int n) {
    // The two headers stay; every byte after them is set from `n` and its offset, so with n = 0
    // the byte at 54 is (54 * 7) & 0xff = 122, and with n = 1 it is (131 + 378) & 0xff = 253.
    QByteArray bytes = model;
    const int pixels = 54; // BITMAPFILEHEADER and BITMAPINFOHEADER
    for (int i = pixels; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((n * 131 + i * 7 + (n >> 8) * 17) & 0xff);
    return bytes;
}

// A photograph's worth of detail: gradients, shapes and fine texture, different for each `n`.
QByteArray LargePicture(int n) {
    // Each pixel is built from its position and `n`, then shapes are painted over it, and the
    // result goes out as a JPEG at quality 85.
    QImage image(2048, 1536, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Shifting a 32-bit unsigned right by 27 leaves 0 to 31, added to red and green as
            // fine texture.
            const unsigned noise = (static_cast<unsigned>(x) * 2654435761u ^
                                    static_cast<unsigned>(y + n * 977) * 40503u) >>
                                   27;
            line[x] = qRgb((x / 8 + n * 37 + static_cast<int>(noise)) & 0xff,
                           (y / 6 + n * 11 + static_cast<int>(noise)) & 0xff,
                           ((x + y) / 12 + n * 53) & 0xff);
        }
    }
    QPainter painter(&image);
    // Hue, place and size of the 40 ellipses step with k and n, so no two pictures match.
    for (int k = 0; k < 40; ++k) {
        painter.setBrush(QColor::fromHsv((n * 29 + k * 47) % 360, 160, 200));
        painter.drawEllipse((k * 389 + n * 97) % 1900, (k * 211 + n * 53) % 1400, 40 + k * 5,
                            30 + k * 4);
    }
    painter.end();
    return Encode(image, "jpeg", 85);
}

// A progressive JPEG of a few hundred bytes declaring 16000 × 16000 pixels.
QByteArray HostilePicture(int n) {
    // The stripe count depends on `n`, 16 + n % 16, so n = 17 gives 17 and the pictures differ.
    const std::string bytes = hostile::Declaring(
        hostile::Encode(hostile::Stripes(16 + n % 16, 16), "jpeg", true), QSize(16000, 16000));
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// True only when the open, the write of every byte and the close all succeed; the file is closed
// even after a short write.
bool WriteFile(const QString& path, const std::string& bytes) {
    FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
    const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return file && std::fclose(file) == 0 && written;
}

} // namespace

bool WritePictureTheme(const QString& kind, int count, const QString& path, QString& error) {
    const bool small = kind == QLatin1String("small");
    const bool huge = kind == QLatin1String("hostile");
    // An unknown kind or a count of zero or less returns false with the usage text in `error`.
    if ((!small && !huge && kind != QLatin1String("large")) || count <= 0) {
        error = QStringLiteral("make small|large|hostile COUNT THEME");
        return false;
    }
    QImage model(16, 16, QImage::Format_RGB888);
    model.fill(Qt::gray);
    // One BMP encoding serves as the model; only SmallPicture's pixel bytes change per picture.
    const QByteArray smallModel = Encode(model, "bmp", -1);
    std::string blocks, index, records;
    QByteArray first;
    for (int n = 0; n < count; ++n) {
        char number[16];
        // Six digits with leading zeros keep every name the same length up to 999999.
        std::snprintf(number, sizeof number, "%06d", n);
        const std::string line =
            std::string("Picture") + number + "=pictures/p" + number + (small ? ".bmp" : ".jpg");
        const QByteArray picture = small  ? SmallPicture(smallModel, n)
                                   : huge ? HostilePicture(n)
                                          : LargePicture(n);
        if (n == 0)
            first = picture;
        // The length counts the comma that follows the line: "Picture000000=pictures/p000000.bmp"
        // is 34 characters, so 35 is written.
        Append32(index, static_cast<std::int64_t>(line.size()) + 1);
        index += line + ",";
        // Offset of this picture's block from the start of the theme: the 8 header bytes plus the
        // blocks already written, taken before this block is appended.
        Append32(index, 8 + static_cast<std::int64_t>(blocks.size()));
        // Each block is its size in four bytes followed by the encoded picture.
        Append32(blocks, picture.size());
        blocks.append(picture.constData(), static_cast<size_t>(picture.size()));
        const std::string plain =
            std::string("Text") + number + "=a plain line of the theme, " + number;
        // Each record is its length in four bytes, with no comma, then the text: the media line,
        // then its plain line.
        for (const std::string& record : {line, plain}) {
            Append32(records, static_cast<std::int64_t>(record.size()));
            records += record;
        }
    }
    std::string theme;
    // The header's two offsets say where the index starts (after the blocks) and where the records
    // start (after the index), both counting the 8 header bytes.
    Append32(theme, 8 + static_cast<std::int64_t>(blocks.size()));
    Append32(theme, 8 + static_cast<std::int64_t>(blocks.size() + index.size()));
    theme += blocks;
    theme += index;
    theme += records;
    // The first picture is written beside the theme for the tools that read a single picture file.
    const QString firstPath = path + (small ? ".first.bmp" : ".first.jpg");
    if (!WriteFile(path, theme) || !WriteFile(firstPath, first.toStdString())) {
        error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}
