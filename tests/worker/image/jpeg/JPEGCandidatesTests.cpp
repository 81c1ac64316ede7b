/*
 * Runs the JPEG candidate writers on a real job and checks what they return against what they
 * leave behind: the files in scratch and the paths in flow.losslessJPEG. That set ties the cases
 * together, because an output may appear in it only if the bytes it was rewritten from lost
 * nothing against the source. Each test therefore checks the file and its mark as a pair.
 */
#include "VeltrinWorker/image/jpeg/JPEGCandidates.h"

#include <gtest/gtest.h>

#include "JPEGJobFixture.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"
#include "VeltrinPlatform/system/SystemMeasures.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

class JPEGCandidates : public testing::JPEGJob {
  protected:
    void SetUp() override {
        JPEGJob::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this test
        // the copy would still run for a skipped job.
        if (!IsSkipped())
            fs::copy_file(shipped / "jpegtran", helpers / "jpegtran");
    }

    bool comparisonFilesRemain() const {
        return fs::exists(scratch / "jpeg-compare.ppm") || fs::exists(scratch / "jpeg-compare.icc");
    }
};

TEST_F(JPEGCandidates, ALosslessRewriteKeepsThePixelsAndIsMarkedOnlyWhenItsInputWas) {
    const auto original = scratch / "original-optimized.jpg";
    ASSERT_TRUE(optimizeJPEG(job(), flow, job().input(), original));
    EXPECT_EQ(decodedDigest(job(), original), decodedDigest(job(), job().input()));
    EXPECT_TRUE(flow.losslessJPEG.contains(original));

    // The rewrite itself loses nothing, but its input was already encoded at quality 80 and is not
    // in the set, so the output must stay unmarked.
    const auto lossy = encoded(80, "lossy.jpg");
    const auto rewrite = scratch / "native-optimized.jpg";
    ASSERT_TRUE(optimizeJPEG(job(), flow, lossy, rewrite));
    EXPECT_FALSE(flow.losslessJPEG.contains(rewrite));
    EXPECT_NE(decodedDigest(job(), lossy), decodedDigest(job(), job().input()));
    EXPECT_FALSE(comparisonFilesRemain());
}

TEST_F(JPEGCandidates, ARewriteOfADamagedStreamIsRefusedAndLeavesNothing) {
    const auto bytes = testing::readFile(job().input());
    const auto cut = scratch / "cut.jpg";
    testing::writeFile(cut, bytes.substr(0, bytes.size() / 2));
    const auto output = scratch / "cut-optimized.jpg";
    // Planting the mark beforehand shows that a failed rewrite erases a stale entry, not merely
    // that it adds none.
    flow.losslessJPEG.insert(output);

    EXPECT_FALSE(optimizeJPEG(job(), flow, cut, output));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(flow.losslessJPEG.contains(output));
    EXPECT_FALSE(decodedDigest(job(), cut).has_value());
    EXPECT_FALSE(comparisonFilesRemain());
}

TEST_F(JPEGCandidates, WithoutAFullFrameMeasureOnlyTheLosslessRewriteOrTheCopyItselfIsOffered) {
    // Without the pinned judge no full-frame score can be measured.
    fs::remove(helpers / "ssimulacra2");
    const auto reference = DecodedImage::open(job().input());
    const auto output = scratch / "jpeg-unvalidated.jpg";
    const auto sourceBytes = fileSize(job().input());

    ASSERT_TRUE(encodeJPEG(job(), flow, reference, jpegReference(reference, false), false,
                           sourceBytes, output));
    EXPECT_EQ(flow.qualityDisclosure, JPEGGlobalQuality::unmeasured);
    EXPECT_TRUE(flow.losslessJPEG.contains(output));
    // Equality is allowed because the working copy itself may be what is offered.
    EXPECT_LE(fileSize(output), sourceBytes);
    EXPECT_EQ(scratchFiles(),
              (std::vector<std::string>{"codec.log", "jpeg-unvalidated.jpg", "source-copy.jpg"}));

    // With the pixels already staged from a decode, the working copy is no reference to copy.
    fs::remove(output);
    EXPECT_FALSE(encodeJPEG(job(), flow, reference, jpegReference(reference, false), true,
                            sourceBytes, output));
    EXPECT_FALSE(fs::exists(output));
}

}  // namespace
}  // namespace veltrin
