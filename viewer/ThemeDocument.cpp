// SPDX-License-Identifier: MIT
#include "ThemeDocument.h"

#include "EntryContent.h"
#include "FileError.h"
#include "ThemeOpener.h"

#include <algorithm>

namespace {

// Reads through another source, counting what each read brings, until told to stop: a long
// walk or comparison answers Cancel between any two reads.
class WatchedSource : public ThemeSource {
public:
    // Neither `done` nor `cancel` is owned, and either may be null. Each is checked on its own
    // before use, so both must outlive the reader that holds this source.
    WatchedSource(std::unique_ptr<ThemeSource> source, std::atomic<qint64>* done,
                  const std::atomic<bool>* cancel)
        : source_(std::move(source)), done_(done), cancel_(cancel) {}
    std::int64_t Size() const override { return source_->Size(); }
    // Cancel is checked before the read, so once it is set no further bytes are read. `done` grows
    // only after the inner read returns, by the count asked for, so a read that throws adds
    // nothing.
    void ReadAt(std::int64_t offset, void* buffer, size_t count) override {
        if (cancel_ && *cancel_)
            throw ReadCancelled{};
        source_->ReadAt(offset, buffer, count);
        if (done_)
            *done_ += static_cast<qint64>(count);
    }

private:
    std::unique_ptr<ThemeSource> source_;
    std::atomic<qint64>* done_;
    const std::atomic<bool>* cancel_;
};

} // namespace

std::variant<std::shared_ptr<const ThemeDocument>, QString>
ThemeDocument::Open(const QString& path, const std::atomic<bool>* cancel,
                    std::atomic<qint64>* done) {
    // The index is built through a reader that counts into `done` and answers `cancel`. A
    // cancelled build returns an empty text, which callers such as CompareWithTheme take to mean
    // show nothing.
    const std::string name = path.toStdString();
    try {
        // The constructor is private, so the object is made with new rather than through
        // make_shared.
        std::shared_ptr<ThemeDocument> document(
            new ThemeDocument(path, File::OpenForReading(name)));
        ThemeReader reader = document->NewReader(done, cancel);
        if (auto problem = document->index_.Build(reader))
            return QString::fromStdString(NotAThemeFile(*problem));
        // Handed out as const, so the index built above cannot change once the document is shared
        // between threads.
        return std::shared_ptr<const ThemeDocument>(std::move(document));
    } catch (const ReadCancelled&) {
        return QString();
    } catch (const FileError& error) {
        return QString::fromStdString(ThemeOpenError(error));
    }
}

ThemeReader ThemeDocument::NewReader(std::atomic<qint64>* done,
                                     const std::atomic<bool>* cancel) const {
    // Each reader keeps read-ahead windows of its own; the open file is shared.
    auto source = std::make_unique<FileThemeSource>(file_);
    // With nothing to count and nothing to answer, the plain source is used and no checks run on
    // each read.
    if (!done && !cancel)
        return ThemeReader(std::move(source));
    return ThemeReader(std::make_unique<WatchedSource>(std::move(source), done, cancel));
}

QByteArray ThemeDocument::ReadPacked(const PackedFile& file, qint64 limit,
                                     std::atomic<qint64>* done,
                                     const std::atomic<bool>* cancel) const {
    // Pieces large enough for any device, small enough to answer Cancel at once.
    constexpr qint64 kPiece = 1024 * 1024;
    // `limit` caps the read, and the content starts 4 bytes past `blockOffset`. For example, a 2.5
    // MiB file with no lower limit is read in pieces of 1 MiB, 1 MiB and 0.5 MiB, with Cancel
    // checked before each one.
    const qint64 size = std::min<qint64>(file.size, limit);
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    const qint64 start = file.blockOffset + 4;
    for (qint64 at = 0; at < size; at += kPiece) {
        // Only the pieces already read are returned. Cancelled before the third piece of the
        // example above, the result holds 2 MiB.
        if (cancel && *cancel)
            return bytes.left(static_cast<qsizetype>(at));
        const qint64 count = std::min(kPiece, size - at);
        // Reads straight from the shared file, bypassing any reader's read-ahead windows, which is
        // why any thread may call this.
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
    // A copy with its size cut to `limit` makes ReadContent deliver only that prefix. The reserve
    // lets the appends fill the array without growing it.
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
    // A line shorter than 64 bytes is read whole. A line of 200 bytes is read from offset+136 to
    // its end.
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
    // Plain falls through to the shared return below, so a value outside these cases also reads
    // "plain". The filter sorts the Kind column by these texts.
    case LineKind::Plain:
        break;
    }
    return QStringLiteral("plain");
}
