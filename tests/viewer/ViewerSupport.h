// SPDX-License-Identifier: MIT
#pragma once
// Pictures and sounds made in the tests, and themes that pack them.

#include "BackgroundJob.h"
#include "TestSupport.h"
#include "ThemeFilterModel.h"
#include "ThemeModel.h"
#include "ViewerWindow.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

// The child of `parent` of type T named `name`, as a user's tool finds it.
template <typename T> T& Find(const QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no child named ") + name);
    return *found;
}

// The text of the label with the accessible name `name` inside `parent`.
inline QString Note(const QWidget& parent, const QString& name) {
    for (const QLabel* label : parent.findChildren<QLabel*>())
        if (label->accessibleName() == name)
            return label->text();
    throw std::runtime_error("no label named " + name.toStdString());
}

// The rows of the Lines tab and of the Pictures tab.
inline ThemeFilterModel& Lines(const ViewerWindow& window) {
    return Find<ThemeFilterModel>(window, "lines");
}
inline ThemeFilterModel& Pictures(const ViewerWindow& window) {
    return Find<ThemeFilterModel>(window, "pictures");
}

// Does `action`, then waits until `model` shows the rows it asked for.
template <typename Action> void AfterFilter(ThemeFilterModel& model, Action action) {
    QSignalSpy done(&model, &ThemeFilterModel::FilterDone);
    action();
    if (done.isEmpty() && !done.wait(20000))
        throw std::runtime_error("the filter did not end in time");
}

// Opens `path` in `window` and waits until it has opened, or failed to, and both tabs show
// their rows.
inline bool OpenIn(ViewerWindow& window, const std::filesystem::path& path) {
    QSignalSpy opened(&window, &ViewerWindow::ThemeOpened);
    QSignalSpy lines(&Lines(window), &ThemeFilterModel::FilterDone);
    QSignalSpy pictures(&Pictures(window), &ThemeFilterModel::FilterDone);
    window.OpenTheme(QString::fromStdString(path.string()));
    if (!opened.wait(20000))
        throw std::runtime_error("the theme did not open in time");
    for (QSignalSpy* filter : {&lines, &pictures})
        if (filter->isEmpty() && !filter->wait(20000))
            throw std::runtime_error("the rows were not worked out in time");
    return opened.front().front().toBool();
}

// Waits until the entry chosen is shown in the content pane.
inline void WaitForEntry(ViewerWindow& window) {
    BackgroundJob& showing = Find<BackgroundJob>(window, "showing");
    QSignalSpy ended(&showing, &BackgroundJob::Ended);
    if (showing.Running() && !ended.wait(20000))
        throw std::runtime_error("the entry was not shown in time");
}

// The theme rows `model` shows, in order.
inline std::vector<qint64> ShownRows(const QAbstractProxyModel& model) {
    std::vector<qint64> rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.push_back(model.mapToSource(model.index(row, 0)).row());
    return rows;
}

// A picture whose every pixel differs from its neighbours, so a decoded copy is checked whole.
inline QImage TestPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 37) % 256, (y * 59) % 256, (x * y * 11) % 256));
    return image;
}

inline std::string Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        throw std::runtime_error("cannot encode a test picture");
    return bytes.toStdString();
}

// A PCM WAV file: a RIFF header, its "fmt " chunk and `frames` frames of a rising ramp.
inline std::string TestWav(int channels, int rate, int bits, int frames) {
    using testsupport::Int32;
    auto int16 = [](int value) {
        return std::string{static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff)};
    };
    const int blockAlign = channels * bits / 8;
    std::string samples;
    for (int i = 0; i < frames * channels; ++i)
        for (int b = 0; b < bits / 8; ++b)
            samples += static_cast<char>((i * 7 + b) & 0xff);
    std::string fmt = int16(1) + int16(channels) + Int32(rate) + Int32(rate * blockAlign) +
                      int16(blockAlign) + int16(bits);
    std::string body = "WAVE" + std::string("fmt ") + Int32(static_cast<std::int32_t>(fmt.size())) +
                       fmt + "data" + Int32(static_cast<std::int32_t>(samples.size())) + samples;
    return "RIFF" + Int32(static_cast<std::int32_t>(body.size())) + body;
}
