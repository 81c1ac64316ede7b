#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "FakeProcessRunner.h"
#include "PPMImage.h"
#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/heif/HEICEncoder.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinMedia/image/PNGWriter.h"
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

// The address space this process holds, in bytes.
rlim_t addressSpace() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:"))
            return static_cast<rlim_t>(std::stoll(line.substr(7))) * 1024;
    return 0;
}

const char* const roomRequest = "VELTRIN_DECODE_IN_ROOM";

// What this test binary does when run as its own child: decodes the first image of the file
// named by VELTRIN_DECODE_IN_ROOM ("<path> <format> <bytes>") with only <bytes> more address
// space than it holds once the file is open, and exits 0 when it decoded, else 1 + the kind of
// its failure (9 for another failure). A fresh process, so that no heap a test left behind
// lends the decoder room.
[[noreturn]] void decodeInRoom(const std::string& request) {
    // Large buffers are mapped afresh, so each one counts against the room.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::istringstream words(request);
    std::string path;
    int format = 0;
    rlim_t room = 0;
    words >> path >> format >> room;
    try {
        const auto file = testing::readFile(path);
        const auto source = ImageSource::fromBytes({file.begin(), file.end()});
        source.properties();
        const rlimit limit{addressSpace() + room, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        firstImage(source, static_cast<ImageFormat>(format));
        _exit(0);
    } catch (const VeltrinError& error) {
        _exit(1 + static_cast<int>(error.kind()));
    } catch (...) {
        _exit(9);
    }
}

// How decoding `file` ends in a child of this binary given `room` bytes more than it holds.
int decodingInRoom(const fs::path& file, ImageFormat format, rlim_t room) {
    const auto request =
        file.string() + " " + std::to_string(static_cast<int>(format)) + " " + std::to_string(room);
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        setenv(roomRequest, request.c_str(), 1);
        execl("/proc/self/exe", "VeltrinWorkerTests",
              "--gtest_filter=FirstImage.ADecoderShortOfMemoryFailsAsSuchRatherThanAsDamage",
              nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A decoder that cannot allocate its own buffers (a progressive JPEG's coefficients, libheif's
// converted plane) says nothing of the file: at every room from too little for the pixels to
// enough for all, an image decodes or fails as short of memory, never as damaged.
TEST(FirstImage, ADecoderShortOfMemoryFailsAsSuchRatherThanAsDamage) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit a limited address space";
#endif
    if (const char* request = std::getenv(roomRequest))
        decodeInRoom(request);
    testing::TemporaryFolder folder;
    const int side = 2000;
    auto flat = PixelBuffer::make(side, side, 4, 1);
    for (std::size_t i = 0; i < flat.bytes.size(); ++i)
        flat.bytes[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i / 4 / 1000 % 200);
    JPEGEncoder::write(flat, folder / "baseline.jpg");
    PNGWriter::write(flat, folder / "flat.png");
    ASSERT_TRUE(testing::runQuietly({"/usr/bin/jpegtran", "-progressive", "-outfile",
                                     (folder / "progressive.jpg").string(),
                                     (folder / "baseline.jpg").string()}));
    ASSERT_TRUE(testing::runQuietly({(helpers / "cwebp").string(), "-lossless", "-z", "0",
                                     (folder / "flat.png").string(), "-o",
                                     (folder / "flat.webp").string()}));
    testing::writeFile(folder / "flat.heic", HEICEncoder::encode(flat));
    const struct {
        const char* name;
        fs::path file;
        ImageFormat format;
    } cases[] = {
        {"progressive JPEG", folder / "progressive.jpg", ImageFormat::jpeg},
        {"lossless WebP", folder / "flat.webp", ImageFormat::webp},
        {"HEIC", folder / "flat.heic", ImageFormat::heic},
    };
    const int decoded = 0;
    const int shortOfMemory = 1 + static_cast<int>(FailureKind::noMemory);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int outcomes[10] = {};
        for (rlim_t megabytes = 12; megabytes <= 50; ++megabytes) {
            const int outcome = decodingInRoom(c.file, c.format, megabytes << 20);
            ASSERT_TRUE(outcome == decoded || outcome == shortOfMemory)
                << "in " << megabytes << " MB: " << outcome;
            ++outcomes[outcome];
        }
        EXPECT_GT(outcomes[shortOfMemory], 0);
        EXPECT_GT(outcomes[decoded], 0);
    }
}

}  // namespace
}  // namespace veltrin
