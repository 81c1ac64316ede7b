#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "FakeProcessRunner.h"
#include "PPMImage.h"
#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/system/SystemClock.h"
#include "VeltrinWorker/image/ImageFlow.h"
#include "VeltrinWorker/image/ImagePreparation.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/ladders/LadderStage.h"
#include "VeltrinWorker/tools/PPMFile.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// A JPEG at quality 95 of a 128 × 128 cut of a real photograph, as the job's working copy, and
// a job whose every outside program is recorded as it runs.
class JPEGPreparation : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(testing::astronautPhotograph))
            GTEST_SKIP() << "python3-skimage's photographs are not installed";
        const auto photo = testing::astronautCut(128, 128, 192, 160);
        PPMFile::write(photo.bytes, photo.width, photo.height, scratch / "photo.ppm");
        const auto line = "cd '" + scratch.path().string() + "' && '" +
                          (helpers / "cjpeg").string() +
                          "' -quality 95 -outfile source-copy.jpg photo.ppm";
        ASSERT_EQ(std::system(line.c_str()), 0);
        fs::remove(scratch / "photo.ppm");
    }

    // The djpeg runs that decoded the working copy.
    int workingCopyDecodes() const {
        int decodes = 0;
        for (const auto& child : recorder.children()) {
            if (child.program.filename() == "djpeg" && !child.arguments.empty() &&
                child.arguments.back() == job.input().string())
                ++decodes;
        }
        return decodes;
    }

    testing::TemporaryFolder scratch;
    testing::FakeProcessRunner recorder{
        [](const ChildProcess& child) { return PosixProcessRunner::shared().run(child, {}); }};
    JobContext job{WorkerRequest::make((scratch / "source.jpg").string(), scratch.path().string()),
                   WorkerSettings{}, helpers, systemClock(), recorder};
};

// The decode that proves the JPEG intact is the reference its ladder judges against, and the
// lossless rewrite is checked against: the whole job decodes its working copy once.
TEST_F(JPEGPreparation, AJPEGJobDecodesItsWorkingCopyOnce) {
    const auto product = image(job);
    EXPECT_NE(product.file, job.input());
    EXPECT_EQ(workingCopyDecodes(), 1);
}

// A JPEG turned without loss is a new working copy: the decode of the old one is not its
// reference.
TEST_F(JPEGPreparation, ATurnedJPEGIsDecodedAgainAsItNowLies) {
    // An EXIF segment holding only orientation 6, right after the start marker.
    const char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                         3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0,    0,    0};
    const auto exif = std::string("Exif\0\0", 6) + std::string(tiff, sizeof tiff);
    const std::string length{static_cast<char>((exif.size() + 2) >> 8),
                             static_cast<char>((exif.size() + 2) & 0xff)};
    const auto bytes = testing::readFile(job.input());
    testing::writeFile(job.input(),
                       bytes.substr(0, 2) + "\xff\xe1" + length + exif + bytes.substr(2));
    const auto unturned = "'" + (helpers / "djpeg").string() + "' -rgb -outfile '" +
                          (scratch / "unturned.ppm").string() + "' '" + job.input().string() + "'";
    ASSERT_EQ(std::system(unturned.c_str()), 0);
    const auto prepared = prepareImage(job);
    ASSERT_FALSE(prepared.preparedPNG);
    stageJPEGSource(job);
    EXPECT_EQ(workingCopyDecodes(), 2);

    const auto line = "'" + (helpers / "djpeg").string() + "' -rgb -outfile '" +
                      (scratch / "upright.ppm").string() + "' '" + job.input().string() + "'";
    ASSERT_EQ(std::system(line.c_str()), 0);
    EXPECT_EQ(testing::readPPM(scratch / "jpeg-source.ppm").rgb,
              testing::readPPM(scratch / "upright.ppm").rgb);
    EXPECT_NE(testing::readPPM(scratch / "jpeg-source.ppm").rgb,
              testing::readPPM(scratch / "unturned.ppm").rgb);
}

// A decoder passes over the whole picture again for each scan of a JPEG, so a file of thousands
// of scans holds its reader for as long as it likes. The encoders' progressive files hold about
// ten; one of more than 500 is refused as a damaged JPEG.
TEST(FirstImage, AJPEGOfMoreScansThanAnyEncoderWritesIsRefusedAsDamaged) {
    if (!fs::exists(testing::astronautPhotograph))
        GTEST_SKIP() << "python3-skimage's photographs are not installed";
    testing::TemporaryFolder folder;
    const auto photo = testing::astronautCut(96, 64, 60, 40);
    const auto ppm = (folder / "photo.ppm").string();
    const auto baseline = (folder / "baseline.jpg").string();
    const auto made = (folder / "made.jpg").string();
    PPMFile::write(photo.bytes, photo.width, photo.height, ppm);
    ASSERT_TRUE(testing::runQuietly({"/usr/bin/cjpeg", "-outfile", baseline, ppm}));
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"libjpeg-turbo's cjpeg -progressive",
         {"/usr/bin/cjpeg", "-progressive", "-outfile", made, ppm}},
        {"libjpeg-turbo's jpegtran -progressive",
         {"/usr/bin/jpegtran", "-progressive", "-outfile", made, baseline}},
        {"mozjpeg's cjpeg", {(helpers / "cjpeg").string(), "-outfile", made, ppm}},
        {"mozjpeg's cjpeg at quality 95",
         {(helpers / "cjpeg").string(), "-quality", "95", "-outfile", made, ppm}},
        {"mozjpeg's jpegtran -progressive",
         {(helpers / "jpegtran").string(), "-progressive", "-outfile", made, baseline}},
    };
    const auto decoded = [](const std::string& jpeg) {
        return firstImage(ImageSource::fromBytes({jpeg.begin(), jpeg.end()}), ImageFormat::jpeg);
    };
    std::string progressive;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing::runQuietly(c.arguments));
        const auto jpeg = testing::readFile(made);
        EXPECT_LE(testing::scanCount(jpeg), 11);
        EXPECT_EQ(decoded(jpeg).width(), 96);
        if (progressive.empty())
            progressive = jpeg;
    }
    ASSERT_EQ(testing::scanCount(progressive), 10);
    EXPECT_EQ(decoded(testing::withScans(progressive, 500)).width(), 96);
    EXPECT_EQ(testing::sentenceOf([&] { decoded(testing::withScans(progressive, 501)); }),
              Refusals::damaged("JPEG"));
}

}  // namespace
}  // namespace veltrin
