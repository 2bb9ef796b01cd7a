// SPDX-License-Identifier: MIT
#include "MediaDetails.h"

#include "FileError.h"
#include "LittleEndian.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Bytes of `file`'s content read on demand; a read past its end gives nothing.
class Content {
public:
    // The content begins kInt32Size bytes into the file's block, after a 32-bit field, so every
    // offset given to Read counts from the content's first byte.
    Content(ThemeReader& reader, const PackedFile& file)
        : reader_(reader), start_(file.blockOffset + kInt32Size), size_(file.size) {}

    std::int64_t Size() const { return size_; }
    // Reads `count` bytes at `at` into `buffer`; false when they are not all inside.
    bool Read(std::int64_t at, void* buffer, std::int64_t count) {
        // The check subtracts rather than adding at + count, so a huge count cannot overflow. With
        // a size of 10, at 8 and count 3, 3 > 10 - 8 refuses the read, while a read of 0 bytes at
        // 10 is allowed.
        if (at < 0 || count < 0 || at > size_ || count > size_ - at)
            return false;
        if (count > 0)
            reader_.ReadBytes(start_ + at, buffer, static_cast<size_t>(count));
        return true;
    }
    // Each decoder gives nothing when any of its bytes lies past the end, so a header cut short
    // reads as no value rather than as zeros.
    std::optional<unsigned> Byte(std::int64_t at) {
        unsigned char byte;
        if (!Read(at, &byte, 1))
            return std::nullopt;
        return byte;
    }
    std::optional<unsigned> Little16(std::int64_t at) {
        unsigned char bytes[2];
        if (!Read(at, bytes, 2))
            return std::nullopt;
        return bytes[0] | bytes[1] << 8;
    }
    std::optional<unsigned> Big16(std::int64_t at) {
        unsigned char bytes[2];
        if (!Read(at, bytes, 2))
            return std::nullopt;
        return bytes[0] << 8 | bytes[1];
    }
    std::optional<std::int32_t> Little32(std::int64_t at) {
        unsigned char bytes[4];
        if (!Read(at, bytes, 4))
            return std::nullopt;
        return DecodeInt32(bytes);
    }

private:
    ThemeReader& reader_;
    std::int64_t start_;
    std::int64_t size_;
};

MediaDetails Picture(std::string format, std::int64_t width, std::int64_t height, int bits = 0) {
    MediaDetails details;
    details.format = std::move(format);
    details.width = width;
    details.height = height;
    details.bitsPerPixel = bits;
    return details;
}

std::optional<MediaDetails> Bmp(Content& content) {
    // The 32-bit field at byte 14, just after the 14-byte file header, is the size of the info
    // header. A size of 12 is the core header, with 16-bit width, height and bit count; 40 or more
    // has 32-bit width and height.
    auto header = content.Little32(14);
    if (!header)
        return std::nullopt;
    if (*header == 12) {
        auto width = content.Little16(18), height = content.Little16(20),
             bits = content.Little16(24);
        if (!width || !height || !bits)
            return std::nullopt;
        return Picture("BMP", *width, *height, static_cast<int>(*bits));
    }
    if (*header < 40)
        return std::nullopt;
    auto width = content.Little32(18), height = content.Little32(22);
    auto bits = content.Little16(28);
    if (!width || !height || !bits || *width <= 0 || *height == INT32_MIN)
        return std::nullopt;
    // A negative height is a picture stored top row first.
    return Picture("BMP", *width, std::abs(static_cast<std::int64_t>(*height)),
                   static_cast<int>(*bits));
}

std::optional<MediaDetails> Gif(Content& content) {
    auto width = content.Little16(6), height = content.Little16(8);
    if (!width || !height)
        return std::nullopt;
    return Picture("GIF", *width, *height);
}

// The first start-of-frame segment before the scan: its size fields.
std::optional<MediaDetails> Jpeg(Content& content) {
    constexpr int kMaxSegments = 4096;
    // This starts past the two-byte start-of-image marker that DetailsOf matched. The walk stops
    // after kMaxSegments segments, so a file of endless small segments ends it.
    std::int64_t at = 2;
    for (int segment = 0; segment < kMaxSegments; ++segment) {
        auto mark = content.Byte(at);
        if (!mark || *mark != 0xFF)
            return std::nullopt;
        std::optional<unsigned> marker;
        // Any run of 0xFF fill bytes before the marker code is skipped, and at ends on that code.
        do
            marker = content.Byte(++at);
        while (marker && *marker == 0xFF);
        if (!marker)
            return std::nullopt;
        ++at;
        // TEM, the restart markers and another start of image have no length field. An end of
        // image or a start of scan means no frame header came before it.
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD8))
            continue;
        if (*marker == 0xD9 || *marker == 0xDA)
            return std::nullopt;
        auto length = content.Big16(at);
        if (!length || *length < 2)
            return std::nullopt;
        // Start-of-frame markers are C0 to CF except C4, C8 and CC. Their segment holds the
        // length, a precision byte, then the height at at + 3 and the width at at + 5. The length
        // counts its own two bytes, so at + length is the next marker.
        const bool frame = *marker >= 0xC0 && *marker <= 0xCF && *marker != 0xC4 &&
                           *marker != 0xC8 && *marker != 0xCC;
        if (frame) {
            auto height = content.Big16(at + 3), width = content.Big16(at + 5);
            if (!height || !width)
                return std::nullopt;
            return Picture("JPEG", *width, *height);
        }
        at += *length;
    }
    return std::nullopt;
}

// libsndfile reads the sound through these, straight from the theme file.
struct SoundFile {
    Content& content;
    // at is the read position that Seek and Read move, and error keeps a FileError caught in Read.
    sf_count_t at = 0;
    std::optional<FileError> error;
};

sf_count_t Length(void* data) {
    return static_cast<SoundFile*>(data)->content.Size();
}

sf_count_t Seek(sf_count_t offset, int whence, void* data) {
    auto* file = static_cast<SoundFile*>(data);
    const sf_count_t size = file->content.Size();
    const sf_count_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? size : 0;
    // With a size of 100, SEEK_END with offset 10 lands at 100, and a seek before the start lands
    // at 0.
    file->at = std::clamp<sf_count_t>(base + offset, 0, size);
    return file->at;
}

sf_count_t Read(void* buffer, sf_count_t count, void* data) {
    auto* file = static_cast<SoundFile*>(data);
    // n is what remains past the position, capped at count. At the end it is 0, which libsndfile
    // takes as the end of the data.
    const sf_count_t n = std::clamp<sf_count_t>(file->content.Size() - file->at, 0, count);
    try {
        file->content.Read(file->at, buffer, n);
    } catch (const FileError& error) {
        // Nothing may be thrown through libsndfile: the read fails, and the error is thrown
        // once it has returned.
        file->error = error;
        return 0;
    }
    file->at += n;
    return n;
}

sf_count_t Write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t Tell(void* data) {
    return static_cast<SoundFile*>(data)->at;
}

std::string FormatName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name)
        return {};
    return info.name;
}

std::optional<MediaDetails> Sound(Content& content) {
    SoundFile file{content, 0, std::nullopt};
    SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
    SF_INFO info{};
    // Opening parses the header into info, and the handle is closed at once because only info is
    // wanted.
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (sound)
        sf_close(sound);
    // A read error is thrown even when the sound opened, since its details may rest on the failed
    // read.
    if (file.error)
        throw *file.error;
    if (!sound || info.samplerate <= 0 || info.channels <= 0)
        return std::nullopt;
    MediaDetails details;
    details.kind = MediaDetails::Kind::Sound;
    details.format = FormatName(info.format & SF_FORMAT_TYPEMASK);
    const std::string subtype = FormatName(info.format & SF_FORMAT_SUBMASK);
    // The two names are joined by a space, as in "WAV (Microsoft) Signed 16 bit PCM". If only one
    // of them has a name, that one is used alone.
    if (!subtype.empty())
        details.format += (details.format.empty() ? "" : " ") + subtype;
    details.channels = info.channels;
    details.rate = info.samplerate;
    details.frames = info.frames;
    return details;
}

} // namespace

std::string MediaDetails::Text() const {
    if (kind == Kind::Picture) {
        // Appended piece by piece: GCC 12's -Wrestrict misreads "literal" + std::string&& when
        // optimising.
        std::string text = "picture ";
        text.append(std::to_string(width)).append("x").append(std::to_string(height));
        text.append(" ").append(format);
        if (bitsPerPixel > 0)
            text.append(" ").append(std::to_string(bitsPerPixel)).append("-bit");
        return text;
    }
    char seconds[32];
    // 66150 frames at 44100 Hz give "1.500 s". Sound refuses a rate of 0 or less, so details it
    // made divide by a positive rate.
    std::snprintf(seconds, sizeof seconds, "%.3f s",
                  static_cast<double>(frames) / static_cast<double>(rate));
    return "sound " + format + ", " + std::to_string(channels) +
           (channels == 1 ? " channel, " : " channels, ") + std::to_string(rate) + " Hz, " +
           seconds;
}

std::optional<MediaDetails> DetailsOf(ThemeReader& reader, const PackedFile& file) {
    Content content(reader, file);
    // magic starts zeroed and takes only as many bytes as the content has, so content shorter than
    // six bytes matches no signature on bytes it lacks.
    unsigned char magic[6] = {};
    content.Read(0, magic, std::min<std::int64_t>(sizeof magic, content.Size()));
    if (magic[0] == 'B' && magic[1] == 'M')
        return Bmp(content);
    if (std::memcmp(magic, "GIF87a", 6) == 0 || std::memcmp(magic, "GIF89a", 6) == 0)
        return Gif(content);
    if (magic[0] == 0xFF && magic[1] == 0xD8)
        return Jpeg(content);
    // Anything without a picture signature is offered to libsndfile.
    return Sound(content);
}
