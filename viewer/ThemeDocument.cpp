// SPDX-License-Identifier: MIT
#include "ThemeDocument.h"

#include "EntryContent.h"
#include "FileError.h"
#include "ThemeOpener.h"

#include <algorithm>

namespace {

struct Cancelled {};

// Reads through another source until told to stop.
class CancellableSource : public ThemeSource {
public:
    CancellableSource(std::unique_ptr<ThemeSource> source, const std::atomic<bool>& cancel)
        : source_(std::move(source)), cancel_(cancel) {}
    std::int64_t Size() const override { return source_->Size(); }
    void ReadAt(std::int64_t offset, void* buffer, size_t count) override {
        if (cancel_)
            throw Cancelled{};
        source_->ReadAt(offset, buffer, count);
    }

private:
    std::unique_ptr<ThemeSource> source_;
    const std::atomic<bool>& cancel_;
};

} // namespace

std::variant<std::shared_ptr<const ThemeDocument>, QString>
ThemeDocument::Open(const QString& path, const std::atomic<bool>* cancel) {
    const std::string name = path.toStdString();
    static const std::atomic<bool> never{false};
    try {
        std::shared_ptr<ThemeDocument> document(
            new ThemeDocument(path, File::OpenForReading(name)));
        ThemeReader reader(std::make_unique<CancellableSource>(
            std::make_unique<FileThemeSource>(document->file_), cancel ? *cancel : never));
        if (auto problem = document->index_.Build(reader))
            return QString::fromStdString(NotAThemeFile(*problem));
        return std::shared_ptr<const ThemeDocument>(std::move(document));
    } catch (const Cancelled&) {
        return QString();
    } catch (const FileError& error) {
        return QString::fromStdString(ThemeOpenError(error));
    }
}

ThemeReader ThemeDocument::NewReader() const {
    // Each reader keeps read-ahead windows of its own; the open file is shared.
    return ThemeReader(std::make_unique<FileThemeSource>(file_));
}

QByteArray ThemeDocument::ReadPacked(const PackedFile& file, qint64 limit,
                                     std::atomic<qint64>* done,
                                     const std::atomic<bool>* cancel) const {
    // Pieces large enough for any device, small enough to answer Cancel at once.
    constexpr qint64 kPiece = 1024 * 1024;
    const qint64 size = std::min<qint64>(file.size, limit);
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    const qint64 start = file.blockOffset + 4;
    for (qint64 at = 0; at < size; at += kPiece) {
        if (cancel && *cancel)
            return bytes.left(static_cast<qsizetype>(at));
        const qint64 count = std::min(kPiece, size - at);
        file_->ReadExactAt(bytes.data() + at, static_cast<size_t>(count),
                           static_cast<std::uint64_t>(start + at));
        if (done)
            *done += count;
    }
    return bytes;
}

QByteArray ReadPacked(ThemeReader& reader, const PackedFile& file, qint64 limit) {
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(std::min<qint64>(file.size, limit)));
    PackedFile part = file;
    part.size = std::min<qint64>(file.size, limit);
    reader.ReadContent(part, [&](std::string_view chunk) {
        bytes.append(chunk.data(), static_cast<qsizetype>(chunk.size()));
    });
    return bytes;
}

bool NamesPicture(ThemeReader& reader, const TextRef& text) {
    // Its last bytes are enough to tell.
    constexpr std::int64_t kTail = 64;
    const std::int64_t tail = std::min(text.length, kTail);
    return NamedKindOf(NameText(reader.ReadText(
               TextRef{text.offset + text.length - tail, tail}))) == NamedKind::kPicture;
}

QString KindText(LineKind kind) {
    switch (kind) {
    case LineKind::Packed:
        return QStringLiteral("packed");
    case LineKind::LoadedAtRuntime:
        return QStringLiteral("loaded from disk at runtime");
    case LineKind::PackedOnly:
        return QStringLiteral("packed, no definition line");
    case LineKind::Plain:
        break;
    }
    return QStringLiteral("plain");
}
