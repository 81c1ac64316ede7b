#include "VeltrinMedia/image/DecodeDeadline.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "BoxBuilder.h"
#include "FakeClock.h"
#include "HDRPhotographs.h"
#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinMedia/heif/HEIFGainMaps.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinMedia/image/PNGWriter.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// A clock one millisecond further on each time it is read: a deadline a few readings ahead
// passes in the middle of a decoding that reads it as it goes.
class TickingClock final : public Clock {
  public:
    TimePoint now() const override { return TimePoint{} + std::chrono::milliseconds(++reads_); }

  private:
    mutable std::atomic<std::int64_t> reads_ = 0;
};

// Pixels no codec can squeeze much: large files for the picture's size.
PixelBuffer noise(int width, int height) {
    auto pixels = PixelBuffer::make(width, height, 4, 1);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < pixels.bytes.size(); ++i) {
        state = state * 1664525 + 1013904223;
        pixels.bytes[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(state >> 24);
    }
    return pixels;
}

bool run(const std::string& commandLine) {
    return std::system((commandLine + " >/dev/null 2>&1").c_str()) == 0;
}

// One file of each format our readers decode, each large enough to be decoded in several
// steps, and the number of deadline checks a decoding of it passes before one in its middle.
struct Picture {
    std::string name;
    int checksBeforeTheMiddle;
};

std::vector<Picture> pictures(const fs::path& folder) {
    const auto photo = noise(1024, 768);
    PNGWriter::write(photo, folder / "photo.png");
    JPEGEncoder::write(photo, folder / "photo.jpg", 90);
    std::uint8_t* webp = nullptr;
    const auto webpBytes = WebPEncodeRGBA(photo.bytes.data(), photo.width, photo.height,
                                          static_cast<int>(photo.rowBytes()), 100, &webp);
    testing::writeFile(folder / "photo.webp", std::string(webp, webp + webpBytes));
    WebPFree(webp);
    const auto png = (folder / "photo.png").string();
    EXPECT_TRUE(run("avifenc -s 10 '" + png + "' '" + (folder / "photo.avif").string() + "'"));
    EXPECT_TRUE(run("heif-enc -q 50 '" + png + "' -o '" + (folder / "photo.heic").string() + "'"));
    PNGWriter::write(testing::opaqueRGB(testing::astronautCut(64, 64, 200, 150)),
                     folder / "tile.png");
    EXPECT_TRUE(run("heif-enc -q 60 '" + (folder / "tile.png").string() + "' -o '" +
                    (folder / "tile.heic").string() + "'"));
    const auto tile = testing::readFile(folder / "tile.heic");
    testing::writeFile(folder / "grid.heic",
                       testing::asText(testing::tiledHEIC(testing::Bytes(tile.begin(), tile.end()),
                                                          2, 2, 128, 128)));
    // A check as each decoding begins, then: PNG and JPEG between rows and reads of data, WebP
    // between steps of 256 KB, HEIC between the units of each picture of a grid, AVIF once
    // its one call to libavif is done.
    return {{"photo.png", 2},  {"photo.jpg", 2},  {"photo.webp", 2},
            {"photo.avif", 1}, {"photo.heic", 2}, {"grid.heic", 2}};
}

// The pictures are made once for the suite: encoding them takes seconds.
class DecodeDeadlineTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<testing::TemporaryFolder>();
        pictures_ = pictures(folder_->path());
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static inline std::unique_ptr<testing::TemporaryFolder> folder_;
    static inline std::vector<Picture> pictures_;
};

TEST_F(DecodeDeadlineTest, EveryReaderStopsOnceItHasPassedAndDecodesAgainWhenItIsGone) {
    testing::FakeClock clock;
    for (const auto& picture : pictures_) {
        SCOPED_TRACE(picture.name);
        const auto source = ImageSource::open(folder_->path() / picture.name);
        const PixelRegion corner{0, 0, 64, 64};
        {
            const DecodeDeadline stop(clock, clock.now() + Clock::seconds(1));
            EXPECT_GT(source.decodeRGBA8().width, 0);
            clock.advance(1);
            EXPECT_THROW(source.decodeRGBA8(), DecodeDeadline::Stopped);
            EXPECT_THROW(source.decodeRegionRGBA8(corner), DecodeDeadline::Stopped);
            EXPECT_THROW(source.thumbnail(400), DecodeDeadline::Stopped);
        }
        EXPECT_GT(source.decodeRGBA8().width, 0);
        EXPECT_GT(source.thumbnail(400).width, 0);
    }
}

TEST_F(DecodeDeadlineTest, AReaderStopsInTheMiddleOfAPicture) {
    for (const auto& picture : pictures_) {
        SCOPED_TRACE(picture.name);
        const auto source = ImageSource::open(folder_->path() / picture.name);
        const TickingClock clock;
        const DecodeDeadline stop(
            clock,
            Clock::TimePoint{} + std::chrono::milliseconds(picture.checksBeforeTheMiddle + 1));
        EXPECT_THROW(source.decodeRGBA8(), DecodeDeadline::Stopped);
    }
}

// libjpeg reads every scan of a progressive JPEG before its first row. This one is small
// enough to come out in a single step of rows, and has 300 scans: the deadline stops it
// among them, long before its rows.
TEST_F(DecodeDeadlineTest, AProgressivePictureStopsAmongItsScans) {
    JPEGEncoder::write(noise(16, 16), folder_->path() / "square.jpg", 90);
    ASSERT_TRUE(run("jpegtran -progressive -outfile '" +
                    (folder_->path() / "progressive.jpg").string() + "' '" +
                    (folder_->path() / "square.jpg").string() + "'"));
    const auto scans =
        testing::withScans(testing::readFile(folder_->path() / "progressive.jpg"), 300);
    const auto source =
        ImageSource::fromBytes(std::vector<std::uint8_t>(scans.begin(), scans.end()));
    EXPECT_EQ(source.decodeRGBA8().width, 16);
    const TickingClock clock;
    const DecodeDeadline stop(clock, Clock::TimePoint{} + std::chrono::milliseconds(100));
    EXPECT_THROW(source.decodeRGBA8(), DecodeDeadline::Stopped);
}

// A HEIC's gain map is a picture of its own, decoded under the same deadline: one whose
// decoding the deadline ended is a stop, not a map that cannot be read.
TEST_F(DecodeDeadlineTest, AGainMapStopsAsItsPhotoDoes) {
    auto map = PixelBuffer::make(64, 64, 1, 1);
    std::fill(map.bytes.begin(), map.bytes.end(), std::uint8_t{200});
    const auto heic = testing::hdrHEIC(noise(64, 64), map, {});
    const auto maps = HEIFGainMaps::read(heic);
    ASSERT_TRUE(maps.has_value());
    EXPECT_EQ(maps->size(), 1u);
    testing::FakeClock clock;
    const DecodeDeadline stop(clock, clock.now());
    EXPECT_THROW(HEIFGainMaps::read(heic), DecodeDeadline::Stopped);
}

}  // namespace
}  // namespace veltrin
