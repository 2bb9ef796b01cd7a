// SPDX-License-Identifier: MIT
#pragma once
// The selected row's content: its picture (animated for a GIF of several frames), its sound with
// Play and Stop, or its bytes as a hex dump; and plainly, when it does not decode, why not.

#include "EntryContent.h"

#include <QByteArray>
#include <QWidget>

#include <memory>

class QBuffer;
class QLabel;
class QMovie;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSoundEffect;
class QTemporaryFile;

class EntryView : public QWidget {
    Q_OBJECT
public:
    // The most of a packed file read to be shown; a larger one shows its first bytes.
    static constexpr qint64 kShownLimit = 64 * 1024 * 1024;
    static constexpr qsizetype kHexLimit = 64 * 1024;

    explicit EntryView(QWidget* parent = nullptr);
    ~EntryView() override;

    // Shows `bytes`, the whole packed file of `size` bytes or its first kShownLimit, of `line`.
    void ShowEntry(const QString& line, const QByteArray& bytes, qint64 size);
    // Shows a line with nothing packed, and why.
    void ShowText(const QString& line, const QString& text);
    void Clear();

    const EntryContent& Content() const { return content_; }
    QString DetailsText() const;

private:
    void Play();
    void Stop();

    QLabel* title_;
    QLabel* details_;
    QScrollArea* pictureArea_;
    QLabel* picture_;
    QPushButton* play_;
    QPushButton* stop_;
    QPlainTextEdit* hex_;
    EntryContent content_;
    QByteArray bytes_;
    std::unique_ptr<QBuffer> movieBuffer_;
    std::unique_ptr<QMovie> movie_;
    std::unique_ptr<QTemporaryFile> soundFile_;
    QSoundEffect* sound_ = nullptr;
};
