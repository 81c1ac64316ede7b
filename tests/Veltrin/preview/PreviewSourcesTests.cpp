/*
 * Checks the picture sources behind the preview with generated images whose pixels are known in
 * advance. Encoded files go into a temporary folder and come back through a loupe source or a
 * thumbnail, while in-memory pictures feed the renderer, which crops two sides together and runs
 * jobs whose answers arrive later. Expected sizes and colours follow from the helpers, so changing
 * a helper's pixels changes what the assertions must say.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QTest>

#include <memory>

#include "Eventually.h"
#include "TestSupport.h"
#include "Veltrin/preview/LoupeSource.h"
#include "Veltrin/preview/PreviewImage.h"
#include "Veltrin/preview/PreviewRenderer.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinMedia/image/PNGWriter.h"

namespace veltrin {
namespace {

using testing::TemporaryFolder;

QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return image;
}

// Each pixel tells its own place: red holds x and green y, so a crop's corner colours prove its
// offset. Both wrap at 256, so a place is unique only within the first 256 columns and rows.
PixelBuffer stripes(int width, int height) {
    auto pixels = PixelBuffer::make(width, height, 4, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = pixels.row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(x % 256);
            p[1] = static_cast<std::uint8_t>(y % 256);
            p[2] = 90;
            p[3] = 255;
        }
    return pixels;
}

TEST(LoupeSource, DescribesFilesAndCropsEachKind) {
    TemporaryFolder folder;
    const auto png = folder / "stripes.png";
    PNGWriter::write(stripes(300, 200), png);
    const auto source = LoupeSource::file(png);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->displaySize(), (Size{300, 200}));
    const auto crop = source->crop(Rect::at(10, 20, 30, 40));
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->size(), QSize(30, 40));
    EXPECT_EQ(crop->pixelColor(0, 0), QColor(10, 20, 90));
    EXPECT_EQ(crop->pixelColor(29, 39), QColor(39, 59, 90));

    // The PNG signature is intact, so the refusal has to come from what follows it.
    testing::writeFile(folder / "broken.png", "\x89PNG\r\n\x1a\nnothing");
    EXPECT_FALSE(LoupeSource::file(folder / "broken.png"));
    EXPECT_FALSE(LoupeSource::file(folder / "missing.jpg"));
    std::filesystem::remove(png);
    // A file source still needs its file on disk when it crops.
    EXPECT_FALSE(source->crop(Rect::at(0, 0, 10, 10)));

    const auto rendered = LoupeSource::rendered(filled(50, 40, Qt::red));
    EXPECT_EQ(rendered.displaySize(), (Size{50, 40}));
    // The crop is cut to the picture: from (40, 30), only 10 columns and 10 rows remain of 50 ×
    // 40.
    EXPECT_EQ(rendered.crop(Rect::at(40, 30, 20, 20))->size(), QSize(10, 10));
    EXPECT_FALSE(rendered.crop(Rect::at(60, 0, 5, 5)));
}

TEST(PreviewImage, LoadsUprightThumbnailsAndNothingForWhatItCannotRead) {
    TemporaryFolder folder;
    JPEGEncoder::write(stripes(400, 100), folder / "wide.jpg");
    const auto thumbnail = PreviewImage::load(folder / "wide.jpg", 200);
    ASSERT_TRUE(thumbnail);
    // The longer side is held to 200, so 400 × 100 is halved.
    EXPECT_EQ(thumbnail->size(), QSize(200, 50));
    EXPECT_FALSE(PreviewImage::load(folder / "missing.jpg", 200));
}

TEST(PreviewRenderer, CropsBothSidesAtTheSamePlaceOfThePicture) {
    const auto original = LoupeSource::rendered(filled(4000, 3000, Qt::red));
    const auto copy = LoupeSource::rendered(filled(2000, 1500, Qt::blue));
    // The rectangle is in pixels of the 4000 × 3000 picture; the copy is half as wide, so 200
    // becomes 100 there.
    const auto crops = PreviewRenderer::crops(Rect::at(100, 100, 200, 200), {4000, 3000}, original,
                                              copy, newCancellation());
    ASSERT_TRUE(crops);
    EXPECT_EQ(crops->original.size(), QSize(200, 200));
    EXPECT_EQ(crops->compressed.size(), QSize(100, 100));

    auto cancelled = newCancellation();
    cancelled->store(true);
    EXPECT_FALSE(
        PreviewRenderer::crops(Rect::at(0, 0, 10, 10), {4000, 3000}, original, copy, cancelled));
}

TEST(PreviewRenderer, AnswersOnTheMainThreadOnlyWhileItsContextLives) {
    auto context = std::make_unique<QObject>();
    int answer = 0;
    PreviewRenderer::shared().run<int>(
        context.get(), [] { return 42; }, [&](int result) { answer = result; });
    ASSERT_TRUE(testing::eventually([&] { return answer == 42; }));

    bool called = false;
    PreviewRenderer::shared().run<int>(
        context.get(), [] { return 1; }, [&](int) { called = true; });
    // Destroyed before the test waits again, so the answer finds its context gone.
    context.reset();
    int after = 0;
    QObject survivor;
    PreviewRenderer::shared().run<int>(
        &survivor, [] { return 7; }, [&](int result) { after = result; });
    ASSERT_TRUE(testing::eventually([&] { return after == 7; }));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace veltrin
