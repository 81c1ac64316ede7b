#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <map>

#include "Eventually.h"
#include "TestSupport.h"
#include "Veltrin/window/FileThumbnail.h"
#include "Veltrin/window/ThumbnailService.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

const std::filesystem::path helper =
    std::filesystem::path(VELTRIN_TEST_ROOT) / "Helpers" / "VeltrinThumbnail";

TEST(ThumbnailService, TheHelperDrawsAnImageAndNeverAHostileFile) {
    testing::TemporaryFolder folder;
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(QString::fromStdString((folder / "wide.png").string())));
    testing::writeFile(folder / "broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "garbage");

    ThumbnailService service(helper);
    QObject receiver;
    std::vector<QImage> images(3);
    int answered = 0;
    const char* names[] = {"wide.png", "broken.png", "missing.png"};
    for (int index = 0; index < 3; ++index)
        service.request(folder / names[index], 64, &receiver, [&, index](QImage image) {
            images[std::size_t(index)] = image;
            ++answered;
        });
    ASSERT_TRUE(testing::eventually([&] { return answered == 3; }));
    EXPECT_EQ(images[0].size(), QSize(64, 16));
    EXPECT_EQ(QColor(images[0].pixel(10, 8)), QColor(Qt::red));
    EXPECT_TRUE(images[1].isNull());
    EXPECT_TRUE(images[2].isNull());
}

// A header over its format's ceiling is never decoded: such a file is the one a hostile
// header makes cost seconds and gigabytes, and its job refuses it anyway.
TEST(ThumbnailService, TheHelperDecodesNothingOverItsFormatsCeiling) {
    testing::TemporaryFolder folder;
    // Flat gray pictures of a little over 40 megapixels: cheap to make, and read without the
    // check they decode into thumbnails.
    const auto gray = PixelBuffer::make(8002, 5000, 1, 1);
    testing::writeFile(folder / "over.png",
                       PNGWriter::encode(gray, {}, PNGWriter::Compression::fast));
    JPEGEncoder::write(gray, folder / "over.jpg");
    ThumbnailService service(helper);
    QObject receiver;
    std::map<std::string, QImage> images;
    for (const char* name : {"over.png", "over.jpg"})
        service.request(folder / name, 64, &receiver,
                        [&images, name](QImage image) { images[name] = image; });
    ASSERT_TRUE(testing::eventually([&] { return images.size() == 2u; }));
    for (const auto& [name, image] : images)
        EXPECT_TRUE(image.isNull()) << name;
}

TEST(ThumbnailService, AVideoRowGetsItsFirstPictureUpright) {
    testing::TemporaryFolder folder;
    const auto clip =
        testing::makeClip(folder / "clip.mp4", {"-f", "lavfi", "-i", "color=c=red:s=160x90:d=0.2"},
                          testing::untaggedH264());
    const auto portrait = testing::turnedClip(folder / "portrait.mov", clip, 90);
    testing::writeFile(folder / "broken.m4v", "not a movie at all");

    ThumbnailService service(helper);
    QObject receiver;
    std::map<std::string, QImage> images;
    for (const auto* name : {"clip.mp4", "portrait.mov", "broken.m4v"})
        service.request(folder / name, 64, &receiver,
                        [&images, name](QImage image) { images[name] = image; });
    ASSERT_TRUE(testing::eventually([&] { return images.size() == 3u; }));
    EXPECT_EQ(images["clip.mp4"].size(), QSize(64, 36));
    const QColor centre(images["clip.mp4"].pixel(32, 18));
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
    EXPECT_EQ(images["portrait.mov"].size(), QSize(36, 64));
    EXPECT_TRUE(images["broken.m4v"].isNull());
}

// A folder named in Latin-1, as older disks and archives have them: the helper is handed the
// path's own bytes, not a name with a replacement character that names no file.
TEST(ThumbnailService, AFileInAFolderWhoseNameIsNotUTF8GetsItsPicture) {
    testing::TemporaryFolder folder;
    const auto latin = folder / "dossier \xe9t\xe9";
    std::filesystem::create_directory(latin);
    JPEGEncoder::write(PixelBuffer::make(80, 60, 3, 1), latin / "inside.jpg");
    ThumbnailService service(helper);
    FileThumbnail thumbnail(latin / "inside.jpg", &service);
    EXPECT_TRUE(testing::eventually([&] { return thumbnail.hasPicture(); }));
}

TEST(ThumbnailService, AMissingHelperLeavesThePlaceholder) {
    ThumbnailService service("/nonexistent/VeltrinThumbnail");
    FileThumbnail thumbnail("/in/a.png", &service);
    QTest::qWait(200);
    EXPECT_FALSE(thumbnail.hasPicture());
    EXPECT_FALSE(thumbnail.pixmap().isNull());
}

}  // namespace
}  // namespace veltrin
