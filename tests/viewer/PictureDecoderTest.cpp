// SPDX-License-Identifier: MIT
// Pictures decoded within a bound: fitted, never scaled up, thin ones kept visible, and pictures
// whose headers declare more than the bound allows refused before they are decoded.
#include "PictureDecoder.h"
#include "HostilePictures.h"

#include <gtest/gtest.h>

namespace {

using hostile::Declaring;
using hostile::Encode;
using hostile::Stripes;

QByteArray Bytes(const std::string& bytes) {
    return QByteArray::fromStdString(bytes);
}

// FittedSize scales a declared size into the bound, keeping its proportions and never enlarging
// it, and the cases expect each side kept to at least one pixel. For example, 40 × 400 into 128
// scales by 0.32 to 12.8 × 128, which is expected as 13 × 128. Likewise, 640 × 2 scales by 0.2 to
// 128 × 0.4, which is kept as 128 × 1.
TEST(PictureDecoder, FitsTheBoundKeepingAtLeastOnePixelEachWay) {
    const PictureBound thumbnail = PictureBound::Thumbnail(128);
    // No size and only 10 000 in the second field. In the cases, 400 × 400 (160 000 pixels,
    // sixteen times that) is expected to shrink by four each way to 100 × 100, while 50 × 50 and
    // 1000 × 1 stay whole.
    const PictureBound capped{QSize(), 10'000, 0, 0};
    const struct {
        QSize declared;
        PictureBound bound;
        QSize expected;
    } cases[] = {
        {{300, 150}, thumbnail, {128, 64}},
        {{20, 10}, thumbnail, {20, 10}},
        {{40, 400}, thumbnail, {13, 128}},
        {{640, 2}, thumbnail, {128, 1}},
        {{300, 1}, thumbnail, {128, 1}},
        {{2, 640}, thumbnail, {1, 128}},
        {{128, 128}, thumbnail, {128, 128}},
        {{400, 400}, capped, {100, 100}},
        {{50, 50}, capped, {50, 50}},
        {{1000, 1}, capped, {1000, 1}},
        {{0, 10}, thumbnail, {}},
    };
    // Each row is traced by its declared size, so a failing case names itself. The last row
    // expects a side of zero to give an empty size, not one pixel.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.declared.width() << " x " << c.declared.height());
        EXPECT_EQ(FittedSize(c.declared, c.bound), c.expected);
    }
}

// Real encodings of each format go through DecodePicture, which must name the format and give the
// fitted size. For example, 300 × 150 into 128 halves to 128 × 64, while 20 × 10 is not scaled up.
TEST(PictureDecoder, DecodesEachFormatToItsFittedSize) {
    const struct {
        const char* name;
        std::string bytes;
        PictureBound bound;
        QByteArray format;
        QSize expected;
    } cases[] = {
        {"bmp", Encode(Stripes(300, 150), "bmp"), PictureBound::Thumbnail(128), "bmp", {128, 64}},
        {"png never up",
         Encode(Stripes(20, 10), "png"),
         PictureBound::Thumbnail(128),
         "png",
         {20, 10}},
        {"jpeg", Encode(Stripes(400, 40), "jpeg"), PictureBound::Thumbnail(100), "jpeg", {100, 10}},
        {"progressive jpeg",
         Encode(Stripes(64, 64), "jpeg", true),
         PictureBound::Thumbnail(32),
         "jpeg",
         {32, 32}},
        {"gif", hostile::OnePixelGif(), PictureBound::Thumbnail(128), "gif", {1, 1}},
        {"wide thin bmp",
         Encode(Stripes(640, 2), "bmp"),
         PictureBound::Thumbnail(128),
         "bmp",
         {128, 1}},
        {"one row bmp",
         Encode(Stripes(300, 1), "bmp"),
         PictureBound::Thumbnail(128),
         "bmp",
         {128, 1}},
        {"tall thin bmp",
         Encode(Stripes(2, 640), "bmp"),
         PictureBound::Thumbnail(128),
         "bmp",
         {1, 128}},
        {"full view",
         Encode(Stripes(300, 200), "png"),
         PictureBound::FullView(),
         "png",
         {300, 200}},
        {"full view over its pixels",
         Encode(Stripes(400, 400), "png"),
         PictureBound{QSize(), 10'000, 64 << 20, 1 << 30},
         "png",
         {100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedPicture picture = DecodePicture(Bytes(c.bytes), c.bound);
        // The assertion ends the case before format and size are read from an undecoded picture,
        // and prints the problem it gave.
        ASSERT_TRUE(picture.Decoded()) << picture.problem.toStdString();
        EXPECT_EQ(picture.format, c.format);
        EXPECT_EQ(picture.image.size(), c.expected);
        EXPECT_TRUE(picture.problem.isEmpty());
    }
}

// Each picture's header is rewritten to declare 16000 × 16000 while its body stays small. Every
// one must be refused with kTooLargeToPreview and report the size it declared, the progressive
// JPEG under FullView as well as under a thumbnail.
TEST(PictureDecoder, RefusesWhatItsHeaderDeclaresBeyondTheBound) {
    const QSize huge(16000, 16000);
    const std::string progressive = Encode(Stripes(64, 64), "jpeg", true);
    // The 1000 × 1000 picture serves twice. With 2000 empty scans appended, it must be refused
    // although its declared size is modest. With only its own scans, it must decode to 256 × 256.
    const std::string largeProgressive = Encode(Stripes(1000, 1000), "jpeg", true);
    const struct {
        const char* name;
        std::string bytes;
        PictureBound bound;
        QSize declared;
    } cases[] = {
        {"progressive jpeg", Declaring(progressive, huge), PictureBound::Thumbnail(256), huge},
        {"progressive jpeg shown whole", Declaring(progressive, huge), PictureBound::FullView(),
         huge},
        {"baseline jpeg", Declaring(Encode(Stripes(64, 64), "jpeg"), huge),
         PictureBound::Thumbnail(256), huge},
        {"png", Declaring(Encode(Stripes(64, 64), "png"), huge), PictureBound::Thumbnail(256),
         huge},
        {"gif", Declaring(hostile::OnePixelGif(), huge), PictureBound::Thumbnail(256), huge},
        {"bmp", Declaring(Encode(Stripes(64, 64), "bmp"), huge), PictureBound::Thumbnail(256),
         huge},
        // Each scan goes over every coefficient again.
        {"progressive jpeg of many scans", hostile::WithEmptyScans(largeProgressive, 2000),
         PictureBound::Thumbnail(256), QSize(1000, 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedPicture picture = DecodePicture(Bytes(c.bytes), c.bound);
        EXPECT_FALSE(picture.Decoded());
        EXPECT_EQ(picture.problem, kTooLargeToPreview);
        // The refusal still reports what the header declared, so the caller can show it.
        EXPECT_EQ(picture.declared, c.declared);
    }
    // The same picture with its own scans costs what a thumbnail is worth.
    const DecodedPicture own = DecodePicture(Bytes(largeProgressive), PictureBound::Thumbnail(256));
    EXPECT_EQ(own.image.size(), QSize(256, 256)) << own.problem.toStdString();
}

// Bytes that are no picture at all must fail with some problem other than the size refusal. The
// format is expected to be named only where the bytes begin like that format: empty for junk and
// for no bytes. The BMP case declares a width of zero.
TEST(PictureDecoder, SaysWhyBytesAreNoPicture) {
    const struct {
        const char* name;
        std::string bytes;
        QByteArray format;
    } cases[] = {
        {"junk", "junk", ""},
        {"empty", "", ""},
        {"a jpeg's first bytes only", "\xff\xd8\xff", "jpeg"},
        {"a png without its header", "\x89PNG\r\n\x1a\n", "png"},
        {"a gif cut short", hostile::OnePixelGif().substr(0, 20), "gif"},
        {"a bmp declaring no size", Declaring(Encode(Stripes(64, 64), "bmp"), QSize(0, 64)), "bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedPicture picture = DecodePicture(Bytes(c.bytes), PictureBound::Thumbnail(128));
        EXPECT_FALSE(picture.Decoded());
        EXPECT_EQ(picture.format, c.format);
        EXPECT_FALSE(picture.problem.isEmpty());
        EXPECT_NE(picture.problem, kTooLargeToPreview);
    }
}

} // namespace
