// SPDX-License-Identifier: MIT
#include "EntryContent.h"

#include "MediaLine.h"
#include "PictureDecoder.h"

#include <QBuffer>
#include <QImageReader>

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace {

// libsndfile reads a sound from memory through these.
struct MemoryFile {
    // Held by reference, not copied: the bytes and this record must outlive the open sound, which
    // ReadSoundDetails closes before either goes out of scope.
    const QByteArray& bytes;
    sf_count_t at = 0;
};

sf_count_t Length(void* data) {
    return static_cast<MemoryFile*>(data)->bytes.size();
}

// SEEK_SET counts from 0. The result is clamped into [0, size], so with 100 bytes a SEEK_END by
// +10 lands at 100 and a SEEK_CUR to -5 lands at 0.
sf_count_t Seek(sf_count_t offset, int whence, void* data) {
    auto* file = static_cast<MemoryFile*>(data);
    sf_count_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->bytes.size() : 0;
    file->at = std::clamp<sf_count_t>(base + offset, 0, file->bytes.size());
    return file->at;
}

// Copies what is left, up to `count`: with 100 bytes, at 90 and count 32, it copies 10 and moves
// to 100. A later read at the end copies 0.
sf_count_t Read(void* buffer, sf_count_t count, void* data) {
    auto* file = static_cast<MemoryFile*>(data);
    sf_count_t n = std::clamp<sf_count_t>(file->bytes.size() - file->at, 0, count);
    std::memcpy(buffer, file->bytes.constData() + file->at, static_cast<size_t>(n));
    file->at += n;
    return n;
}

// The sound is opened only for reading, so every write takes no bytes.
sf_count_t Write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t Tell(void* data) {
    return static_cast<MemoryFile*>(data)->at;
}

// Bits per sample of a subformat; 0 for any encoding not listed here, which DescribeContent then
// leaves out.
int BitsOf(int subformat) {
    switch (subformat) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 32;
    case SF_FORMAT_DOUBLE:
        return 64;
    default:
        return 0;
    }
}

// The extension a definition line names, upper case, or empty.
QString NamedExtension(const QString& line) {
    // The last dot counts, so "a.b.wav" names WAV. A line with no dot names nothing.
    const int dot = line.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    return line.mid(dot + 1).trimmed().toUpper();
}

} // namespace

NamedKind NamedKindOf(const QString& line) {
    const QString extension = NamedExtension(line);
    // The first listed extension equal to it decides whether it names a sound or a picture.
    for (const MediaExtension& media : kMediaExtensions)
        if (extension ==
            QLatin1String(media.name.data(), static_cast<qsizetype>(media.name.size())))
            return media.sound ? NamedKind::kSound : NamedKind::kPicture;
    return NamedKind::kOther;
}

bool ReadSoundDetails(const QByteArray& bytes, SoundDetails& details, QString& problem) {
    SF_VIRTUAL_IO io = {Length, Seek, Read, Write, Tell};
    MemoryFile file{bytes};
    SF_INFO info = {};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sound) {
        // There is no handle yet, so the null handle asks libsndfile for the reason its last open
        // failed.
        problem = QString::fromUtf8(sf_strerror(nullptr));
        return false;
    }
    details.channels = info.channels;
    details.rate = info.samplerate;
    details.frames = info.frames;
    // SF_FORMAT_SUBMASK picks the sample encoding from the format word; SF_FORMAT_TYPEMASK picks
    // the container.
    details.bits = BitsOf(info.format & SF_FORMAT_SUBMASK);
    SF_FORMAT_INFO major = {};
    major.format = info.format & SF_FORMAT_TYPEMASK;
    // Fills the container's extension and name. The zeroed records leave both null when nothing is
    // filled in, hence the checks below.
    sf_command(sound, SFC_GET_FORMAT_INFO, &major, sizeof major);
    SF_FORMAT_INFO minor = {};
    minor.format = info.format & SF_FORMAT_SUBMASK;
    sf_command(sound, SFC_GET_FORMAT_INFO, &minor, sizeof minor);
    // The container's extension in upper case, then ", " and the encoding's name when there is
    // one.
    details.format = QString::fromUtf8(major.extension ? major.extension : "").toUpper();
    if (minor.name)
        details.format += QStringLiteral(", ") + QString::fromUtf8(minor.name);
    // Closed here, while `file` and the bytes it reads are still in scope.
    sf_close(sound);
    return true;
}

// Tries a picture first, then a sound. When neither fits, the definition line's extension decides
// whether the bytes are reported as undecodable or as plain bytes.
EntryContent DecodeEntry(const QByteArray& bytes, const QString& line) {
    EntryContent content;
    DecodedPicture picture = DecodePicture(bytes, PictureBound::FullView());
    const QString imageProblem = picture.problem;
    // A picture too large to preview still has a known format and declared size, so it is
    // described, though not shown.
    if (picture.Decoded() || picture.problem == kTooLargeToPreview) {
        content.format = QString::fromLatin1(picture.format).toUpper();
        content.size = picture.declared;
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        // A second reader over the same bytes, fixed to the detected format so that detection
        // cannot pick another, counts the frames.
        QImageReader frames(&buffer, picture.format);
        frames.setAutoDetectImageFormat(false);
        content.frames = frames.imageCount();
        // A frame count of 0 means the reader cannot tell, and with animation support it still
        // counts as animated.
        content.animated = frames.supportsAnimation() && content.frames != 1;
        if (picture.Decoded()) {
            content.kind = EntryContent::kImage;
            content.image = std::move(picture.image);
            return content;
        }
        content.kind = EntryContent::kUndecodable;
        content.problem = QStringLiteral("A %1 picture of %2 \u00d7 %3, %4.")
                              .arg(content.format)
                              .arg(content.size.width())
                              .arg(content.size.height())
                              .arg(kTooLargeToPreview);
        return content;
    }
    QString soundProblem;
    if (ReadSoundDetails(bytes, content.sound, soundProblem)) {
        content.kind = EntryContent::kSound;
        return content;
    }
    // Neither picture nor sound: the kind stays kBytes unless the line names a picture or a sound.
    const QString extension = NamedExtension(line);
    const QString size =
        bytes.size() == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes.size());
    const NamedKind named = NamedKindOf(line);
    if (named == NamedKind::kPicture) {
        content.kind = EntryContent::kUndecodable;
        content.problem = QStringLiteral("Named as a %1 image, but its %2 do not decode as an "
                                         "image: %3.")
                              .arg(extension, size, imageProblem);
    } else if (named == NamedKind::kSound) {
        content.kind = EntryContent::kUndecodable;
        // The kSound message always says WAV, whatever extension the line has.
        content.problem =
            QStringLiteral("Named as a WAV sound, but its %1 do not decode as a sound: %2.")
                .arg(size, soundProblem);
    }
    return content;
}

// Each row holds an 8-digit hex offset, sixteen two-digit cells with an extra space after the
// eighth, then the printable characters between bars. With 20 bytes there are two rows, and the
// second pads 12 empty cells so its bars line up.
QString HexText(const QByteArray& bytes, qsizetype limit) {
    const qsizetype count = std::min(bytes.size(), limit);
    QString text;
    text.reserve(static_cast<qsizetype>(count / 16 + 1) * 78);
    for (qsizetype row = 0; row < count; row += 16) {
        text += QStringLiteral("%1  ").arg(row, 8, 16, QLatin1Char('0'));
        QString printable;
        for (qsizetype i = row; i < row + 16; ++i) {
            if (i < count) {
                const auto byte = static_cast<unsigned char>(bytes[i]);
                text += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0'));
                // Bytes outside 0x20 to 0x7e show as '.'.
                printable += byte >= 0x20 && byte < 0x7f ? QChar(byte) : QLatin1Char('.');
            } else {
                text += QStringLiteral("   ");
            }
            if (i == row + 7)
                text += QLatin1Char(' ');
        }
        text += QStringLiteral(" |") + printable + QStringLiteral("|\n");
    }
    return text;
}

QString DescribeContent(const EntryContent& content, qint64 size) {
    const QString bytes = QStringLiteral("%1 bytes").arg(size);
    switch (content.kind) {
    case EntryContent::kImage: {
        // The declared size comes first because the image may have been scaled down. The image's
        // own size is used only when none was declared.
        const QSize own = content.size.isValid() ? content.size : content.image.size();
        QString text = QStringLiteral("%1 \u00d7 %2, %3")
                           .arg(own.width())
                           .arg(own.height())
                           .arg(content.format);
        // Zero frames means the reader could not count them, so only "animated" is said.
        if (content.animated)
            text += content.frames > 0 ? QStringLiteral(", %1 frames").arg(content.frames)
                                       : QStringLiteral(", animated");
        return text + QStringLiteral(", ") + bytes;
    }
    case EntryContent::kSound: {
        const SoundDetails& s = content.sound;
        QString text =
            QStringLiteral("%1, %2 %3, %4 Hz")
                .arg(s.format)
                .arg(s.channels)
                .arg(s.channels == 1 ? QStringLiteral("channel") : QStringLiteral("channels"))
                .arg(s.rate);
        if (s.bits > 0)
            text += QStringLiteral(", %1 bits").arg(s.bits);
        // Two decimals of seconds; a rate of 0 gives 0.00 s.
        return text + QStringLiteral(", %1 s, ").arg(s.Seconds(), 0, 'f', 2) + bytes;
    }
    case EntryContent::kUndecodable:
        return content.problem;
    case EntryContent::kBytes:
        break;
    }
    // kBytes, and any kind not handled above, shows only the byte count.
    return bytes;
}
