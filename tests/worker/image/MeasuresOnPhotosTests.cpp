/*
 * Tries the SSIM and fine-detail measures on a photograph instead of synthetic pixels. The suite's
 * set-up runs a shell command that writes the photo and two JPEG round trips of it as PPM files,
 * then loads all three into static pointers that the tests read and don't change. The tests check
 * how the measures rank an identical, a nearly identical, a blurred and a heavily compressed copy,
 * mostly by bounds and verdicts rather than fixed scores.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "PPMImage.h"
#include "TestSupport.h"
#include "VeltrinCore/quality/FineDetail.h"
#include "VeltrinCore/quality/SSIM.h"

namespace veltrin {
namespace {

// A real photograph (scikit-image's astronaut, 512 × 512) and its quality-20 JPEG and a
// near-lossless one (quality 100, no chroma subsampling), decoded by Debian's libjpeg-turbo tools;
// made once for the whole suite.
class MeasuresOnPhotos : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TemporaryFolder;
        // The && chain stops at the first failing step and passes on its status; for a pipe that
        // is the status of djpeg, the last command. A PPM header gives width before height, hence
        // shape[1] before shape[0].
        const std::string command =
            "cd '" + folder_->path().string() +
            "' && /usr/bin/python3 -c \"import sys; from skimage import data; "
            "a = data.astronaut(); sys.stdout.buffer.write("
            "b'P6\\n%d %d\\n255\\n' % (a.shape[1], a.shape[0]) + a.tobytes())\" > photo.ppm"
            " && cjpeg -quality 20 photo.ppm 2>/dev/null | djpeg -ppm > q20.ppm"
            " && cjpeg -quality 100 -sample 1x1 photo.ppm | djpeg -ppm > q100.ppm";
        // A fatal failure leaves this function at once, so the image pointers stay null and SetUp
        // can tell.
        ASSERT_EQ(std::system(command.c_str()), 0);
        photo_ = new testing::PPMImage(testing::readPPM(folder_->path() / "photo.ppm"));
        q20_ = new testing::PPMImage(testing::readPPM(folder_->path() / "q20.ppm"));
        q100_ = new testing::PPMImage(testing::readPPM(folder_->path() / "q100.ppm"));
    }
    // The tests dereference these pointers without looking. A fatal failure here makes GoogleTest
    // skip the test body.
    void SetUp() override {
        ASSERT_TRUE(photo_ && q20_ && q100_) << "the photo fixtures were not made";
    }
    static void TearDownTestSuite() {
        delete q100_;
        delete q20_;
        delete photo_;
        delete folder_;
    }

    static inline testing::TemporaryFolder* folder_ = nullptr;
    static inline testing::PPMImage* photo_ = nullptr;
    static inline testing::PPMImage* q20_ = nullptr;
    static inline testing::PPMImage* q100_ = nullptr;
};

TEST_F(MeasuresOnPhotos, SSIMOfAPhotoWithItselfIsTheIdentity) {
    auto pixels = photo_->rgba();
    auto view = PixelView::packedRGBA(pixels, photo_->width, photo_->height);
    EXPECT_EQ(SSIM::score(view, view), (SSIM::Score{1, 0, 1}));
}

TEST_F(MeasuresOnPhotos, SSIMOfAHeavyJPEGHasWorstRegionsBelowItsMean) {
    auto original = photo_->rgba();
    // The two views differ in layout: four bytes a pixel here, three in the candidate, whose rows
    // are 512 × 3 = 1536 bytes apart. The measure has to follow each view's own stride and layout.
    PixelView reference = PixelView::packedRGBA(original, photo_->width, photo_->height);
    // The decoded JPEG read in place as packed RGB, without repacking.
    PixelView candidate{q20_->rgb.data(), q20_->width, q20_->height, q20_->width * 3,
                        PixelLayout::rgb()};
    auto score = SSIM::score(reference, candidate);
    // The score can be absent, and the lines below dereference it, so this check has to be fatal.
    ASSERT_TRUE(score);
    EXPECT_LT(score->worstRegions, score->mean);
    EXPECT_LT(score->mean, 1);
    EXPECT_GT(score->mean, 0.5);
    EXPECT_GT(score->lowFrequencyError, 0);
}

// The photo smoothed with a 5 × 5 box filter (edges clamped): its fine detail is gone.
std::vector<std::uint8_t> blurred(const testing::PPMImage& image) {
    auto rgba = image.rgba();
    // Starting from a copy carries the alpha bytes over, as the loop covers three channels. Sums
    // are read from `rgba`, so pixels already smoothed don't feed into their neighbours.
    auto result = rgba;
    auto at = [&](std::int64_t x, std::int64_t y) {
        // A position such as x = -2 is read as 0, so edge pixels count several times and each sum
        // still has 25 samples, at most 25 × 255, which the division brings back into a byte.
        x = std::clamp<std::int64_t>(x, 0, image.width - 1);
        y = std::clamp<std::int64_t>(y, 0, image.height - 1);
        return static_cast<std::size_t>((y * image.width + x) * 4);
    };
    for (std::int64_t y = 0; y < image.height; ++y)
        for (std::int64_t x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        sum += rgba[at(x + dx, y + dy) + c];
                result[at(x, y) + c] = static_cast<std::uint8_t>(sum / 25);
            }
    return result;
}

TEST_F(MeasuresOnPhotos, FineDetailKeptByNearCopiesAndLostByBlurOrHeavyJPEG) {
    auto original = photo_->rgba();
    auto same = FineDetail::compare(original, original, photo_->width, photo_->height);
    EXPECT_TRUE(FineDetail::isRetained(same.before, same.kept));
    auto soft = blurred(*photo_);
    auto lost = FineDetail::compare(original, soft, photo_->width, photo_->height);
    EXPECT_FALSE(FineDetail::isRetained(lost.before, lost.kept));
    auto q20 = q20_->rgba();
    auto jpeg = FineDetail::compare(original, q20, photo_->width, photo_->height);
    EXPECT_FALSE(FineDetail::isRetained(jpeg.before, jpeg.kept));
    // Both JPEGs went through the same tools, so the opposite verdicts show that the measure
    // reacts to what was discarded, not to a JPEG round trip as such.
    auto q100 = q100_->rgba();
    auto fine = FineDetail::compare(original, q100, photo_->width, photo_->height);
    EXPECT_TRUE(FineDetail::isRetained(fine.before, fine.kept));
}

}  // namespace
}  // namespace veltrin
