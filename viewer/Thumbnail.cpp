// SPDX-License-Identifier: MIT
#include "Thumbnail.h"

#include "FileError.h"
#include "PictureDecoder.h"
#include "ThemeOpener.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>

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
    std::fprintf(stderr, "ThemeViewer: %s: %s\n", subject.toLocal8Bit().constData(),
                 text.toLocal8Bit().constData());
    return status;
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

int RunThumbnailer(const QStringList& arguments) {
    bool number = false;
    const int size = arguments.size() == 3 ? arguments[2].toInt(&number) : 0;
    if (!number || size <= 0)
        return Fail(QStringLiteral("--thumbnail"), QStringLiteral("takes THEME PNG SIZE"), 2);
    const QString& theme = arguments[0];
    const QString& output = arguments[1];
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
    QSaveFile file(output);
    QImageWriter writer(&file, "png");
    if (!file.open(QIODevice::WriteOnly) || !writer.write(*picture) || !file.commit())
        return Fail(output,
                    file.errorString().isEmpty() ? writer.errorString() : file.errorString(), 2);
    return 0;
}
