// SPDX-License-Identifier: MIT
// The thumbnailer on themes made to hurt it: pictures whose headers declare 16000 × 16000 pixels,
// run as a file manager runs it, in a child held to 256 MB of address space and a few seconds of
// processor time.
#include "HostilePictures.h"
#include "TestSupport.h"
#include "ThumbnailerRun.h"

#include <QImageReader>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using hostile::Declaring;
using hostile::Encode;
using hostile::Stripes;
using testsupport::HandMadeTheme;
using testsupport::ScratchDir;
using testsupport::ThumbnailerRun;
using testsupport::WriteFile;

// The thumbnailer with at most 256 MB to map and 5 s of processor time: a decoder that trusts
// the header takes over a gigabyte and ten seconds on each of these. Under the address
// sanitizer, whose own mappings keep to no such bound, the time alone.
ThumbnailerRun BoundThumbnail(const fs::path& theme, const fs::path& png, int size) {
    return testsupport::RunThumbnailer(theme, png, size, [] {
        const rlimit processor{5, 5};
        ::setrlimit(RLIMIT_CPU, &processor);
#ifndef __SANITIZE_ADDRESS__
        const rlimit memory{256u << 20, 256u << 20};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
    });
}

testsupport::PackedFiles HostilePictures() {
    const QSize huge(16000, 16000);
    return {
        {"A=a.jpg", Declaring(Encode(Stripes(16, 16), "jpeg", true), huge)},
        {"B=b.jpg", Declaring(Encode(Stripes(16, 16), "jpeg"), huge)},
        {"C=c.png", Declaring(Encode(Stripes(16, 16), "png"), huge)},
        {"D=d.gif", Declaring(hostile::OnePixelGif(), huge)},
        {"E=e.bmp", Declaring(Encode(Stripes(16, 16), "bmp"), huge)},
    };
}

std::string ThemeOf(const testsupport::PackedFiles& packed) {
    std::vector<std::string> lines;
    for (const auto& file : packed)
        lines.push_back(file.first);
    return HandMadeTheme(packed, lines);
}

TEST(HostileThumbnail, EachPictureDeclaringTooMuchIsRefusedWithinItsBounds) {
    ScratchDir scratch;
    const fs::path theme = scratch / "t.thm", png = scratch / "t.png";
    for (const auto& picture : HostilePictures()) {
        SCOPED_TRACE(picture.first);
        WriteFile(theme.string(), ThemeOf({picture}));
        const ThumbnailerRun run = BoundThumbnail(theme, png, 256);
        EXPECT_EQ(run.status, 1) << run.error.toStdString();
        EXPECT_TRUE(run.error.contains("too large to preview")) << run.error.toStdString();
        EXPECT_FALSE(fs::exists(png));
    }
}

TEST(HostileThumbnail, ThePictureAfterTheHostileOnesIsTheThumbnail) {
    ScratchDir scratch;
    const fs::path theme = scratch / "t.thm", png = scratch / "t.png";
    testsupport::PackedFiles packed = HostilePictures();
    packed.push_back({"Icon=icon.bmp", Encode(Stripes(40, 20), "bmp")});
    WriteFile(theme.string(), ThemeOf(packed));
    const ThumbnailerRun run = BoundThumbnail(theme, png, 256);
    ASSERT_EQ(run.status, 0) << run.error.toStdString();
    EXPECT_EQ(QImageReader(QString::fromStdString(png.string())).size(), QSize(40, 20));
}

TEST(HostileThumbnail, ThinPicturesKeepAPixelEachWay) {
    ScratchDir scratch;
    const fs::path theme = scratch / "t.thm", png = scratch / "t.png";
    const struct {
        QSize picture;
        QSize expected;
    } cases[] = {
        {{640, 2}, {128, 1}},
        {{300, 1}, {128, 1}},
        {{2, 640}, {1, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << " x " << c.picture.height());
        WriteFile(theme.string(),
                  ThemeOf({{"Thin=thin.bmp",
                            Encode(Stripes(c.picture.width(), c.picture.height()), "bmp")}}));
        const ThumbnailerRun run = BoundThumbnail(theme, png, 128);
        ASSERT_EQ(run.status, 0) << run.error.toStdString();
        EXPECT_EQ(QImageReader(QString::fromStdString(png.string())).size(), c.expected);
        fs::remove(png);
    }
}

} // namespace
