// SPDX-License-Identifier: MIT
#include "Thumbnail.h"

#include "FileError.h"
#include "ThemeDocument.h"
#include "ThemeOpener.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <cstdio>

namespace {

struct Found {
    QImage image;
};

class PictureFinder : public ThemeVisitor {
public:
    PictureFinder(ThemeReader& reader, int size) : reader_(reader), size_(size) {}
    void OnPackedFile(const PackedFile& file) override {
        if (file.size == 0 || file.size > kLargestPicture)
            return;
        if (auto image = DecodeThumbnail(ReadPacked(reader_, file, file.size), size_))
            throw Found{std::move(*image)};
    }

private:
    ThemeReader& reader_;
    int size_;
};

int Fail(const QString& subject, const QString& text, int status) {
    std::fprintf(stderr, "ThemeViewer: %s: %s\n", subject.toLocal8Bit().constData(),
                 text.toLocal8Bit().constData());
    return status;
}

} // namespace

QImage FitThumbnail(const QImage& image, int size) {
    if (image.width() <= size && image.height() <= size)
        return image;
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

std::optional<QImage> DecodeThumbnail(QByteArray bytes, int size) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader picture(&buffer);
    if (!picture.canRead())
        return std::nullopt;
    const QSize full = picture.size();
    if (full.isValid() && (full.width() > size || full.height() > size))
        picture.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
    QImage image;
    if (!picture.read(&image) || image.isNull())
        return std::nullopt;
    return FitThumbnail(image, size);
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
    }
    problem = QStringLiteral("no packed picture");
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
