// SPDX-License-Identifier: MIT
#pragma once
// Pictures and sounds made in the tests, and themes that pack them.

#include "TestSupport.h"
#include "ThemeModel.h"
#include "ViewerWindow.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

// Opens `path` in `window` and waits until it has opened, or failed to.
inline bool OpenIn(ViewerWindow& window, const std::filesystem::path& path) {
    QSignalSpy opened(&window, &ViewerWindow::ThemeOpened);
    window.OpenTheme(QString::fromStdString(path.string()));
    if (!opened.wait(20000))
        throw std::runtime_error("the theme did not open in time");
    return opened.front().front().toBool();
}

// Waits for a filter worked out on its thread; one that shows everything is done at once.
inline void WaitForFilter(ThemeModel& model) {
    if (!model.Filtering())
        return;
    QSignalSpy done(&model, &ThemeModel::FilterDone);
    ASSERT_TRUE(done.wait(20000));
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
