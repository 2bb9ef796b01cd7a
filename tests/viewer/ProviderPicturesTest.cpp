// SPDX-License-Identifier: MIT
// The Pictures tab's thumbnails as its provider makes them: thin pictures keep a pixel each way,
// and a picture whose header declares more than a thumbnail is worth is said to be too large.
#include "HostilePictures.h"
#include "TestSupport.h"

#include "PictureDecoder.h"
#include "ThemeDocument.h"
#include "ThumbnailProvider.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace {

using hostile::Encode;
using hostile::Stripes;
using testsupport::ScratchDir;

// A ThemeVisitor that keeps each packed file the walk reports. Row n of the cases below is then
// looked up with files[n].
class PackedFiles : public ThemeVisitor {
public:
    void OnPackedFile(const PackedFile& file) override { files.push_back(file); }
    std::vector<PackedFile> files;
};

// Builds a theme packing two thin pictures, one wide and one tall, and one JPEG declaring 16000 ×
// 16000. It then asks the provider for each thumbnail and waits for it. Thin ones must keep a
// pixel on their short side, and the hostile one must give no image and the too-large problem.
TEST(ProviderPictures, ThinPicturesKeepAPixelAndHostileOnesAreTooLarge) {
    ScratchDir scratch;
    const int side = ThumbnailProvider::kThumbnailSize;
    const struct {
        const char* line;
        std::string bytes;
        QSize expected; // 0 x 0: none, for the problem below
        QString problem;
    } cases[] = {
        {"Wide=wide.bmp", Encode(Stripes(640, 2), "bmp"), {side, 1}, {}},
        {"Row=row.bmp", Encode(Stripes(300, 1), "bmp"), {side, 1}, {}},
        {"Tall=tall.bmp", Encode(Stripes(2, 640), "bmp"), {1, side}, {}},
        {"Huge=huge.jpg",
         hostile::Declaring(Encode(Stripes(16, 16), "jpeg", true), {16000, 16000}),
         {0, 0},
         kTooLargeToPreview},
    };
    testsupport::PackedFiles packed;
    std::vector<std::string> lines;
    for (const auto& c : cases) {
        packed.push_back({c.line, c.bytes});
        lines.push_back(c.line);
    }
    const std::string path = (scratch / "t.thm").string();
    testsupport::WriteFile(path, testsupport::HandMadeTheme(packed, lines));
    auto opened = ThemeDocument::Open(QString::fromStdString(path));
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const ThemeDocument>>(opened));
    const auto document = std::get<std::shared_ptr<const ThemeDocument>>(opened);
    PackedFiles files;
    ThemeReader reader = document->NewReader();
    // The walk must end with a false result and yield exactly one packed file per case.
    ASSERT_FALSE(reader.Walk(files));
    ASSERT_EQ(files.files.size(), std::size(cases));

    ThumbnailProvider provider;
    provider.SetDocument(document);
    // The spy is attached before the first Find, so no Made signal is missed. These first calls
    // only start the work, and what they return is not used.
    QSignalSpy made(&provider, &ThumbnailProvider::Made);
    for (size_t row = 0; row < std::size(cases); ++row)
        provider.Find(static_cast<qint64>(row), files.files[row]);
    // Waits, up to 20 s per wait, until there is one Made signal per case.
    while (made.size() < static_cast<qsizetype>(std::size(cases)))
        ASSERT_TRUE(made.wait(20000));
    for (size_t row = 0; row < std::size(cases); ++row) {
        SCOPED_TRACE(cases[row].line);
        // A second Find for the same row and file gives the finished thumbnail. For the hostile
        // row it is expected to be 0 × 0 with the problem set.
        const ThumbnailProvider::Thumbnail* thumbnail =
            provider.Find(static_cast<qint64>(row), files.files[row]);
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(thumbnail->image.size(), cases[row].expected);
        EXPECT_EQ(thumbnail->problem, cases[row].problem);
    }
}

} // namespace
