// SPDX-License-Identifier: MIT
#include "Thumbnail.h"

#include "File.h"
#include "FileError.h"
#include "PictureDecoder.h"
#include "Sys.h"
#include "ThemeOpener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <png.h>

namespace {

// A hostile theme may pack many pictures that each cost their decoder's bound; past this much
// time the search for one that decodes stops.
constexpr qint64 kSearchMs = 1000;

struct Found {
    QImage image;
};
struct OutOfTime {};

// One packed file read in place, so that only what its decoder asks for is read.
class PackedDevice : public QIODevice {
public:
    PackedDevice(ThemeReader& reader, const PackedFile& file) : reader_(reader), file_(file) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return file_.size; }

protected:
    qint64 readData(char* data, qint64 most) override {
        PackedFile part = file_;
        part.blockOffset += pos();
        part.size = std::clamp<qint64>(file_.size - pos(), 0, most);
        qint64 done = 0;
        try {
            reader_.ReadContent(part, [&](std::string_view chunk) {
                std::copy(chunk.begin(), chunk.end(), data + done);
                done += static_cast<qint64>(chunk.size());
            });
        } catch (const FileError&) {
            return -1;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    ThemeReader& reader_;
    PackedFile file_;
};

class PictureFinder : public ThemeVisitor {
public:
    PictureFinder(ThemeReader& reader, int size) : reader_(reader), size_(size) { clock_.start(); }
    void OnPackedFile(const PackedFile& file) override {
        if (file.size == 0)
            return;
        if (clock_.elapsed() > kSearchMs)
            throw OutOfTime{};
        PackedDevice device(reader_, file);
        DecodedPicture picture = DecodePicture(device, PictureBound::Thumbnail(size_));
        if (picture.Decoded())
            throw Found{std::move(picture.image)};
        if (picture.problem == kTooLargeToPreview)
            tooLarge_ = true;
    }
    bool TooLarge() const { return tooLarge_; }

private:
    ThemeReader& reader_;
    int size_;
    QElapsedTimer clock_;
    bool tooLarge_ = false;
};

int Fail(const QString& subject, const QString& text, int status) {
    std::fprintf(stderr, "%s: %s: %s\n",
                 QCoreApplication::applicationName().toLocal8Bit().constData(),
                 subject.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    return status;
}

void AppendPng(png_structp png, png_bytep data, size_t count) {
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
}

// `image` as PNG bytes, through libpng: Qt's own writer would first load every image plugin to
// ask whether one of them writes PNG, which is most of a thumbnail's time. Empty on failure.
QByteArray EncodePng(const QImage& image) {
    const bool alpha = image.hasAlphaChannel();
    const QImage rows =
        image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &bytes, AppendPng, nullptr);
    // A thumbnail is read once into a cache: the fastest compression, each row filtered the one
    // way that suits pictures most, as the file manager stores it again in its own form.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width()),
                 static_cast<png_uint_32>(rows.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < rows.height(); ++y)
        png_write_row(png, rows.constScanLine(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// Writes `bytes` into the file at `path`, made or emptied, without following a link there. No
// sync: the file manager that asked owns the file and moves it into its cache.
void WriteInPlace(const std::string& path, const QByteArray& bytes) {
    const int fd = Sys::RetryInterrupted([&] {
        return Sys::Open(
            path.c_str(),
            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    });
    if (fd < 0)
        throw ErrorFromErrno(errno, "create", path);
    File file = File::Adopt(fd, path);
    file.WriteAll(bytes.constData(), static_cast<size_t>(bytes.size()));
    file.Close();
}

} // namespace

QImage FitThumbnail(const QImage& image, int size) {
    const QSize fitted = FittedSize(image.size(), PictureBound::Thumbnail(size));
    if (fitted == image.size())
        return image;
    return image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QImage> DecodeThumbnail(QByteArray bytes, int size) {
    DecodedPicture picture = DecodePicture(bytes, PictureBound::Thumbnail(size));
    if (!picture.Decoded())
        return std::nullopt;
    return std::move(picture.image);
}

std::optional<QImage> FirstPicture(ThemeReader& reader, int size, QString& problem) {
    PictureFinder finder(reader, size);
    try {
        if (auto layout = reader.Walk(finder)) {
            problem = QString::fromStdString(NotAThemeFile(*layout));
            return std::nullopt;
        }
    } catch (const Found& found) {
        return found.image;
    } catch (const OutOfTime&) {
        problem = QStringLiteral("no packed picture decodes in time");
        return std::nullopt;
    }
    problem = finder.TooLarge() ? kTooLargeToPreview : QStringLiteral("no packed picture");
    return std::nullopt;
}

int RunThumbnailer(const QString& theme, const QString& png, int size) {
    QString problem;
    std::optional<QImage> picture;
    try {
        ThemeReader reader = ThemeReader::OpenFile(theme.toStdString());
        picture = FirstPicture(reader, size, problem);
    } catch (const FileError& error) {
        return Fail(theme, QString::fromStdString(ThemeOpenError(error)), 2);
    }
    if (!picture)
        return Fail(theme, problem, 1);
    const QByteArray bytes = EncodePng(*picture);
    if (bytes.isEmpty())
        return Fail(png, QStringLiteral("the picture does not encode as PNG"), 2);
    try {
        WriteInPlace(png.toStdString(), bytes);
    } catch (const FileError& error) {
        return Fail(png,
                    error.Number() == ELOOP
                        ? QStringLiteral("is a link; a thumbnail is written only into a file")
                        : QString::fromStdString(error.Text()),
                    2);
    }
    return 0;
}
