// SPDX-License-Identifier: MIT
#pragma once
// An open theme file for the viewer: the file, checked and indexed once by the core's reader,
// from which any thread makes a reader of its own.

#include "File.h"
#include "NameText.h"
#include "ThemeIndex.h"
#include "ThemeReader.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <variant>

// Thrown by a read that a reader of ThemeDocument::NewReader was told to give up.
struct ReadCancelled {};

class ThemeDocument {
public:
    // Opens and indexes `path`, adding the bytes it reads to `done`. On failure, the text to
    // show: what kept it from opening, or why it is no theme file, as themetool says it; an empty
    // text when `cancel` was set first.
    static std::variant<std::shared_ptr<const ThemeDocument>, QString>
    Open(const QString& path, const std::atomic<bool>* cancel = nullptr,
         std::atomic<qint64>* done = nullptr);

    const QString& Path() const { return path_; }
    const ThemeIndex& Index() const { return index_; }
    // The file as it was when opened, for refusing to write over it.
    const struct stat& Identity() const { return file_->StatusAtOpen(); }

    // A reader of the same open file, for one thread. It adds the bytes each read brings to
    // `done`, and once `cancel` is set its next read throws ReadCancelled. Throws FileError.
    ThemeReader NewReader(std::atomic<qint64>* done = nullptr,
                          const std::atomic<bool>* cancel = nullptr) const;
    // The content of `file`, or its first `limit` bytes, read from any thread straight from the
    // file: nothing before or after it. Adds the bytes read to `done`; stops early, with what it
    // has, once `cancel` is set. Throws FileError.
    QByteArray ReadPacked(const PackedFile& file, qint64 limit, std::atomic<qint64>* done = nullptr,
                          const std::atomic<bool>* cancel = nullptr) const;

private:
    ThemeDocument(QString path, File file)
        : path_(std::move(path)), file_(std::make_shared<File>(std::move(file))) {}

    QString path_;
    std::shared_ptr<File> file_;
    ThemeIndex index_;
};

// The content of a packed file, when it has at most `limit` bytes; otherwise its first `limit`.
QByteArray ReadPacked(ThemeReader& reader, const PackedFile& file, qint64 limit);

// Whether the line `text` names a picture by its extension. Throws FileError.
bool NamesPicture(ThemeReader& reader, const TextRef& text);

// Shown for each kind of row.
QString KindText(LineKind kind);
