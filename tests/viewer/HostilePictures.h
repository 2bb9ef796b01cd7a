// SPDX-License-Identifier: MIT
#pragma once
// Small pictures whose headers declare another size, as a hostile theme packs them: a few
// hundred bytes that a decoder trusting the header would spend seconds and gigabytes on.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QSize>

#include <stdexcept>
#include <string>

namespace hostile {

// `image` encoded as `format`; a JPEG progressive when asked.
inline std::string Encode(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        throw std::runtime_error("cannot encode a test picture");
    return bytes.toStdString();
}

inline QImage Stripes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 40) % 256, (y * 60) % 256, 128));
    return image;
}

// A GIF of one black pixel, by hand, as Qt writes no GIF.
inline std::string OnePixelGif() {
    return std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00"
                       "\x00\x00\x00\xff\xff\xff"
                       "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                       "\x02\x02\x44\x01\x00\x3b",
                       35);
}

inline void PutBig16(std::string& bytes, size_t at, int value) {
    bytes[at] = static_cast<char>(value >> 8 & 0xff);
    bytes[at + 1] = static_cast<char>(value & 0xff);
}
inline void PutBig32(std::string& bytes, size_t at, int value) {
    PutBig16(bytes, at, value >> 16);
    PutBig16(bytes, at + 2, value & 0xffff);
}
inline void PutLittle(std::string& bytes, size_t at, int value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

// `bytes` of a BMP, GIF, JPEG or PNG whose header now declares `size`.
inline std::string Declaring(std::string bytes, QSize size) {
    if (bytes.rfind("BM", 0) == 0) {
        PutLittle(bytes, 18, size.width(), 4);
        PutLittle(bytes, 22, size.height(), 4);
    } else if (bytes.rfind("GIF", 0) == 0) {
        PutLittle(bytes, 6, size.width(), 2);
        PutLittle(bytes, 8, size.height(), 2);
        const size_t frame = bytes.find('\x2c', 13); // the first image descriptor
        PutLittle(bytes, frame + 5, size.width(), 2);
        PutLittle(bytes, frame + 7, size.height(), 2);
    } else if (bytes.rfind("\x89PNG", 0) == 0) {
        PutBig32(bytes, 16, size.width());
        PutBig32(bytes, 20, size.height());
    } else {
        // The JPEG's frame header: baseline (C0) or progressive (C2).
        size_t at = 2;
        while (at + 4 < bytes.size()) {
            const auto marker = static_cast<unsigned char>(bytes[at + 1]);
            if (marker == 0xc0 || marker == 0xc2) {
                PutBig16(bytes, at + 5, size.height());
                PutBig16(bytes, at + 7, size.width());
                return bytes;
            }
            at += 2 + (static_cast<unsigned char>(bytes[at + 2]) << 8 |
                       static_cast<unsigned char>(bytes[at + 3]));
        }
        throw std::runtime_error("no JPEG frame header");
    }
    return bytes;
}

// A progressive JPEG with `extra` more scans of one component before its end, each empty.
inline std::string WithEmptyScans(std::string jpeg, int extra) {
    const std::string scan("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10);
    std::string scans;
    for (int i = 0; i < extra; ++i)
        scans += scan;
    jpeg.insert(jpeg.size() - 2, scans);
    return jpeg;
}

} // namespace hostile
