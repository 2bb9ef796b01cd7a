// SPDX-License-Identifier: MIT
#include "PictureDecoder.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

const QString kTooLargeToPreview = QStringLiteral("too large to preview");

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// What a picture's header declares, read before any decoding.
struct Layout {
    QSize size;
    int bytesPerPixel = 4;      // of a whole decoded picture, as Qt holds it
    bool scalesRows = false;    // its decoder scales row by row, holding no whole picture
    bool scalesEighths = false; // its decoder decodes at 1/2, 1/4 or 1/8 of the size
    qint64 coefficients = 0;    // bytes a JPEG decoder holds for all the picture's coefficients
    qint64 scans = 1;           // a JPEG's scans, each a pass over those coefficients
};

// Reads a device forward from where it is, a chunk at a time.
class Cursor {
public:
    explicit Cursor(QIODevice& device) : device_(device) {}

    // The next byte, or nothing at the end.
    std::optional<unsigned char> Next() {
        if (at_ == chunk_.size() && !Fill())
            return std::nullopt;
        return static_cast<unsigned char>(chunk_[at_++]);
    }
    // Goes past `count` bytes; false when the device ends first.
    bool Skip(qint64 count) {
        while (count > 0) {
            if (at_ == chunk_.size() && !Fill())
                return false;
            const qint64 step = std::min<qint64>(count, chunk_.size() - at_);
            at_ += step;
            count -= step;
        }
        return true;
    }
    // Goes to just past the next 0xFF byte; false when the device ends first.
    bool SkipPastFF() {
        for (;;) {
            if (at_ == chunk_.size() && !Fill())
                return false;
            const void* found = std::memchr(chunk_.constData() + at_, 0xff, chunk_.size() - at_);
            if (found) {
                at_ = static_cast<const char*>(found) - chunk_.constData() + 1;
                return true;
            }
            at_ = chunk_.size();
        }
    }
    std::optional<int> Big16() {
        const auto high = Next();
        const auto low = Next();
        if (!high || !low)
            return std::nullopt;
        return *high << 8 | *low;
    }

private:
    bool Fill() {
        chunk_ = device_.read(64 * 1024);
        at_ = 0;
        return !chunk_.isEmpty();
    }

    QIODevice& device_;
    QByteArray chunk_;
    qsizetype at_ = 0;
};

quint32 Big32(const QByteArray& bytes, int at) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// A JPEG's frame header and scans. A decoder that cannot decode each block once as it reads it
// (a progressive picture, or one whose first scan holds only some of the components) holds
// every coefficient of the declared size, whatever size it decodes to.
std::optional<Layout> JpegLayout(QIODevice& device) {
    Cursor cursor(device);
    if (cursor.Next() != 0xff || cursor.Next() != 0xd8)
        return std::nullopt;
    Layout layout;
    layout.scalesEighths = true;
    layout.scans = 0;
    int components = 0;
    bool progressive = false, frame = false;
    qint64 blocks = 0;
    for (;;) {
        if (!cursor.SkipPastFF())
            break;
        auto marker = cursor.Next();
        while (marker == 0xff)
            marker = cursor.Next();
        if (!marker || *marker == 0xd9)
            break;
        if (*marker == 0x00 || (*marker >= 0xd0 && *marker <= 0xd7) || *marker == 0x01)
            continue; // inside the entropy-coded data
        const auto length = cursor.Big16();
        if (!length || *length < 2)
            break;
        const bool sof = *marker >= 0xc0 && *marker <= 0xcf && *marker != 0xc4 && *marker != 0xc8 &&
                         *marker != 0xcc;
        if (sof && !frame) {
            frame = true;
            progressive = (*marker & 0x03) == 0x02;
            if (!cursor.Skip(1))
                break;
            const auto height = cursor.Big16();
            const auto width = cursor.Big16();
            const auto count = cursor.Next();
            if (!height || !width || !count)
                break;
            components = *count;
            layout.size = QSize(*width, *height);
            int sampling[4][2] = {};
            int maxH = 1, maxV = 1;
            for (int i = 0; i < components; ++i) {
                cursor.Skip(1);
                const int factors = cursor.Next().value_or(0x11);
                cursor.Skip(1);
                if (i < 4) {
                    sampling[i][0] = std::max(1, factors >> 4);
                    sampling[i][1] = std::max(1, factors & 0x0f);
                    maxH = std::max(maxH, sampling[i][0]);
                    maxV = std::max(maxV, sampling[i][1]);
                }
            }
            // Each component's blocks cover the whole frame of MCUs.
            const qint64 mcuWidth = (*width + 8 * maxH - 1) / (8 * maxH);
            const qint64 mcuHeight = (*height + 8 * maxV - 1) / (8 * maxV);
            for (int i = 0; i < std::min(components, 4); ++i)
                blocks += mcuWidth * sampling[i][0] * mcuHeight * sampling[i][1];
            blocks += std::max(0, components - 4) * mcuWidth * maxH * mcuHeight * maxV;
            continue;
        }
        if (*marker == 0xda) {
            const auto inScan = cursor.Next();
            if (layout.scans == 0 && frame && inScan && *inScan < components)
                progressive = true;
            ++layout.scans;
            if (!cursor.Skip(*length - 3))
                break;
            continue;
        }
        if (!cursor.Skip(*length - 2))
            break;
    }
    if (!frame)
        return std::nullopt;
    layout.scans = std::max<qint64>(1, layout.scans);
    if (progressive)
        layout.coefficients = blocks * 64 * 2;
    else
        layout.scans = 1;
    return layout;
}

std::optional<Layout> PngLayout(const QByteArray& head) {
    if (head.size() < 29 || head.mid(12, 4) != "IHDR")
        return std::nullopt;
    Layout layout;
    const quint32 width = Big32(head, 16), height = Big32(head, 20);
    if (width > 0x7fffffff || height > 0x7fffffff)
        return std::nullopt;
    layout.size = QSize(static_cast<int>(width), static_cast<int>(height));
    layout.bytesPerPixel = static_cast<unsigned char>(head[24]) == 16 ? 8 : 4;
    // An interlaced picture's passes each cover the whole picture, so it is decoded whole.
    layout.scalesRows = head[28] == 0;
    return layout;
}

// The logical screen, widened by the first frame where that frame reaches past it.
std::optional<Layout> GifLayout(QIODevice& device) {
    Cursor cursor(device);
    if (!cursor.Skip(6))
        return std::nullopt;
    Layout layout;
    layout.bytesPerPixel = 8; // the frame and the picture it is drawn over
    auto little = [&cursor]() -> std::optional<int> {
        const auto low = cursor.Next();
        const auto high = cursor.Next();
        if (!low || !high)
            return std::nullopt;
        return *low | *high << 8;
    };
    const auto width = little(), height = little();
    const auto flags = cursor.Next();
    if (!width || !height || !flags || !cursor.Skip(2))
        return std::nullopt;
    int right = *width, bottom = *height;
    if (*flags & 0x80)
        cursor.Skip(3 << ((*flags & 0x07) + 1));
    for (;;) {
        const auto block = cursor.Next();
        if (block == 0x21) {
            cursor.Skip(1);
            for (auto size = cursor.Next(); size && *size; size = cursor.Next())
                cursor.Skip(*size);
            continue;
        }
        if (block == 0x2c) {
            const auto left = little(), top = little(), w = little(), h = little();
            if (left && top && w && h) {
                right = std::max(right, *left + *w);
                bottom = std::max(bottom, *top + *h);
            }
        }
        break;
    }
    layout.size = QSize(right, bottom);
    return layout;
}

// What decoding `layout` to `target` would cost: the memory it holds and the pixels it goes
// through.
struct Cost {
    qint64 bytes = 0;
    qint64 work = 0;
};

Cost CostOf(const Layout& layout, const QSize& target) {
    const qint64 width = layout.size.width(), height = layout.size.height();
    const qint64 decoded = static_cast<qint64>(target.width()) * target.height() * 4;
    Cost cost;
    cost.work = width * height * std::max<qint64>(1, (layout.scans + 3) / 4);
    if (target == layout.size) {
        cost.bytes = width * height * layout.bytesPerPixel;
    } else if (layout.scalesEighths) {
        // Decoded at the smallest eighth no smaller than the target, then scaled.
        auto side = [](qint64 declared, qint64 wanted) {
            return std::max((declared + 7) / 8, std::min(declared, 2 * wanted));
        };
        cost.bytes = side(width, target.width()) * side(height, target.height()) * 4 + decoded;
    } else if (layout.scalesRows) {
        cost.bytes = width * layout.bytesPerPixel * 4 + decoded;
    } else {
        cost.bytes = width * height * layout.bytesPerPixel + decoded;
    }
    cost.bytes += layout.coefficients;
    return cost;
}

DecodedPicture Refused(DecodedPicture picture, const QString& problem) {
    picture.problem = problem;
    return picture;
}

} // namespace

PictureBound PictureBound::Thumbnail(int side) {
    return {QSize(side, side), static_cast<qint64>(side) * side, 64 * kMiB, 100'000'000};
}

PictureBound PictureBound::FullView() {
    return {QSize(), 32 * kMiB, 320 * kMiB, 400'000'000};
}

QByteArray PictureFormatOf(const QByteArray& head) {
    if (head.startsWith("BM") && head.size() >= 26)
        return "bmp";
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return "gif";
    if (head.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return "webp";
    return {};
}

QSize FittedSize(const QSize& declared, const PictureBound& bound) {
    if (declared.width() <= 0 || declared.height() <= 0)
        return {};
    const double width = declared.width(), height = declared.height();
    double scale = 1;
    if (bound.fit.isValid())
        scale = std::min({scale, bound.fit.width() / width, bound.fit.height() / height});
    if (bound.pixels > 0 && width * height > static_cast<double>(bound.pixels))
        scale = std::min(scale, std::sqrt(static_cast<double>(bound.pixels) / (width * height)));
    if (scale >= 1)
        return declared;
    auto side = [scale](double full, int most) {
        const auto scaled = static_cast<int>(std::lround(full * scale));
        return std::clamp(scaled, 1, most > 0 ? most : std::max(1, scaled));
    };
    return {side(width, bound.fit.isValid() ? bound.fit.width() : 0),
            side(height, bound.fit.isValid() ? bound.fit.height() : 0)};
}

DecodedPicture DecodePicture(QIODevice& device, const PictureBound& bound) {
    DecodedPicture picture;
    const qint64 start = device.pos();
    const QByteArray head = device.peek(64);
    picture.format = PictureFormatOf(head);
    if (picture.format.isEmpty())
        return Refused(picture, QStringLiteral("not a picture of a format known here"));

    std::optional<Layout> layout;
    if (picture.format == "jpeg") {
        layout = JpegLayout(device);
        device.seek(start);
    } else if (picture.format == "png") {
        layout = PngLayout(head);
    } else if (picture.format == "gif") {
        layout = GifLayout(device);
        device.seek(start);
    } else {
        QImageReader header(&device, picture.format);
        header.setAutoDetectImageFormat(false);
        if (header.size().isValid())
            layout = Layout{header.size()};
        device.seek(start);
    }
    if (!layout || layout->size.width() <= 0 || layout->size.height() <= 0)
        return Refused(picture, QStringLiteral("its header declares no size"));
    picture.declared = layout->size;

    const QSize target = FittedSize(layout->size, bound);
    const Cost cost = CostOf(*layout, target);
    if (cost.bytes > bound.bytes || cost.work > bound.work)
        return Refused(picture, kTooLargeToPreview);

    QImageReader reader(&device, picture.format);
    // Told the format, the reader loads that format's plugin alone instead of asking each.
    reader.setAutoDetectImageFormat(false);
    reader.setAllocationLimit(static_cast<int>((bound.bytes + kMiB - 1) / kMiB));
    if (target != layout->size)
        reader.setScaledSize(target);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return Refused(picture, reader.errorString());
    // A decoder that gave another size than asked is held to the bound all the same.
    const QSize fitted = FittedSize(image.size(), bound);
    if (fitted != image.size())
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    picture.image = std::move(image);
    return picture;
}

DecodedPicture DecodePicture(const QByteArray& bytes, const PictureBound& bound) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return DecodePicture(buffer, bound);
}
