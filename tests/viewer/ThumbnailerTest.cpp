// SPDX-License-Identifier: MIT
// The thumbnailer as a file manager runs it: ThemeThumbnailer --size SIZE THEME PNG, a child.
#include "ThumbnailerRun.h"
#include "ViewerSupport.h"

#include <QImageReader>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testsupport::HandMadeTheme;
using testsupport::RunThumbnailer;
using testsupport::ScratchDir;
using testsupport::ThumbnailerRun;
using testsupport::WriteFile;

TEST(Thumbnailer, WritesAPngOfTheFirstPictureNoLargerThanAsked) {
    ScratchDir scratch;
    const std::string wide = Encoded(TestPicture(300, 150), "bmp");
    const std::string small = Encoded(TestPicture(20, 10), "png");
    // Expected sizes: 300 by 150 at 128 keeps 2:1 as 128 by 64; 20 by 10 stays as it is, because
    // the picture is never enlarged; 40 by 400 at 100 shrinks by a quarter to 10 by 100.
    const struct {
        const char* name;
        testsupport::PackedFiles packed;
        int size;
        QSize expected;
    } cases[] = {
        {"scaled down", {{"Back=back.bmp", wide}}, 128, QSize(128, 64)},
        {"never up", {{"Icon=icon.bmp", small}}, 128, QSize(20, 10)},
        // A sound and bytes that are no picture come first; the first picture is taken.
        {"first picture",
         {{"Click=click.wav", TestWav(1, 8000, 8, 10)},
          {"Bad=bad.bmp", "junk"},
          {"Icon=icon.bmp", small},
          {"Back=back.bmp", wide}},
         256,
         QSize(20, 10)},
        {"tall", {{"Tall=tall.jpg", Encoded(TestPicture(40, 400), "jpeg")}}, 100, QSize(10, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path theme = scratch / "t.thm", png = scratch / "t.png";
        std::vector<std::string> lines;
        // Each packed file gets a line of its own, in packed order, so the thumbnailer meets them
        // in that order.
        for (const auto& packed : c.packed)
            lines.push_back(packed.first);
        WriteFile(theme.string(), HandMadeTheme(c.packed, lines));
        const ThumbnailerRun run = RunThumbnailer(theme, png, c.size);
        ASSERT_EQ(run.status, 0) << run.error.toStdString();
        QImageReader reader(QString::fromStdString(png.string()));
        EXPECT_EQ(reader.format(), "png");
        EXPECT_EQ(reader.size(), c.expected);
        fs::remove(png);
    }
}

TEST(Thumbnailer, FailsForAThemeWithoutAPicture) {
    ScratchDir scratch;
    const struct {
        const char* name;
        std::string bytes;
        int status;
        const char* says;
    } cases[] = {
        {"sound only",
         HandMadeTheme({{"Click=click.wav", TestWav(1, 8000, 8, 10)}}, {"Click=click.wav"}), 1,
         "no packed picture"},
        {"nothing packed", HandMadeTheme({}, {"Name=x"}), 1, "no packed picture"},
        {"broken", std::string("\x08\x00\x00\x00\xff\x00\x00\x00", 8), 1, "not a theme file"},
    };
    // A theme that reads but packs no picture, or bytes that are no theme, end with status 1 and
    // write no PNG.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path theme = scratch / "t.thm", png = scratch / "t.png";
        WriteFile(theme.string(), c.bytes);
        const ThumbnailerRun run = RunThumbnailer(theme, png, 128);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.error.contains(c.says)) << run.error.toStdString();
        EXPECT_FALSE(fs::exists(png));
    }
    // A theme path that does not exist gives status 2, unlike the status 1 of the cases above, and
    // also writes nothing.
    const ThumbnailerRun missing = RunThumbnailer(scratch / "missing.thm", scratch / "t.png", 128);
    EXPECT_EQ(missing.status, 2);
    EXPECT_FALSE(fs::exists(scratch / "t.png"));
}

} // namespace
