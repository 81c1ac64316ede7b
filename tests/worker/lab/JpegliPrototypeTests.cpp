/*
 * Encodes a JPEG with a cjpegli-like program chosen by the caller, once through the real worker
 * and otherwise by calling encodeJpegliPrototype in this process. The source is noise saved at a
 * low quality, so the new copy comes out heavier and shows that the prototype applies no size
 * rule. Small shell scripts take the encoder's place to bring about its failures. The scratch
 * folder must hold no earlier working copy when a job starts, so the tests that run several jobs
 * clear it in between.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/protocol/WorkerResult.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/ImageType.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinPlatform/processes/WorkerProcess.h"
#include "VeltrinWorker/job/Compressor.h"
#include "VeltrinWorker/lab/JpegliPrototype.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// Noise, which a JPEG at quality 90 keeps at far more bytes than one at quality 40.
PixelBuffer noise(int width, int height) {
    auto pixels = PixelBuffer::make(width, height, 3, 1);
    // The product's bits 13 to 20 scatter neighbouring values, while the same position gives the
    // same byte on every run, so file sizes can be compared reliably.
    for (std::size_t at = 0; at < pixels.bytes.size(); ++at)
        pixels.bytes[at] = static_cast<std::uint8_t>((at * 2654435761u) >> 13);
    return pixels;
}

class JpegliPrototype : public ::testing::Test {
  protected:
    // Quality 40 keeps the source light, which the size comparison with the encoder's copy depends
    // on. A repeated call writes the same file again.
    fs::path photo() {
        JPEGEncoder::write(noise(96, 64), originals / "photo.jpg", 40);
        return originals / "photo.jpg";
    }

    // Runs the prototype in this process and turns its outcome into text a table can hold. Only a
    // VeltrinError becomes a sentence; an exception of another type goes on to the caller.
    std::string sentenceOf(const fs::path& input, const fs::path& encoder) {
        try {
            // The prototype is given an empty set of flows, where the lab ladder's tests pass the
            // built ones.
            encodeJpegliPrototype(
                Compressor(WorkerRequest::make(input.string(), scratch.path()), {}, helpers),
                encoder);
        } catch (const VeltrinError& error) {
            return error.sentence();
        }
        return "no error";
    }

    testing::TemporaryFolder originals;
    testing::TemporaryFolder scratch;
};

TEST_F(JpegliPrototype, TheWorkerEncodesAJPEGWithTheGivenEncoder) {
    const auto input = photo();
    testing::writeFile(scratch / "request.json",
                       WorkerRequest::make(input.string(), scratch.path()).encoded());
    // Outside the scratch folder, which holds only the request when the worker starts.
    auto launcher = originals / "launch.sh";
    // This form takes the encoder ahead of the two paths. The escaped quotes leave "$1" and "$2"
    // for the shell to fill in when the launcher runs.
    testing::writeScript(launcher, "exec '" + (helpers / "VeltrinWorker").string() +
                                       "' jpegli-prototype '" + (helpers / "cjpegli").string() +
                                       "' \"$1\" \"$2\"");
    WorkerProcess supervisor;
    const auto ending = supervisor.run(launcher, scratch / "request.json", scratch / "result.json",
                                       scratch / "worker.log", WorkLimits::standard());
    ASSERT_TRUE(ending.succeeded()) << testing::readFile(scratch / "worker.log");
    auto result = WorkerResult::decoded(testing::readFile(scratch / "result.json"));
    EXPECT_EQ(result.outcome, Outcome::ready);
    EXPECT_EQ(result.message, "jpegli prototype 4:4:4");
    EXPECT_EQ(result.artifact, "result.jpg");
    EXPECT_EQ(result.originalBytes, static_cast<std::int64_t>(fs::file_size(input)));
    EXPECT_EQ(result.resultBytes, static_cast<std::int64_t>(fs::file_size(scratch / "result.jpg")));
    // No publishing rule applies: the heavier copy is ready all the same.
    EXPECT_GT(result.resultBytes, result.originalBytes);
    auto copy = ImageSource::open(scratch / "result.jpg");
    EXPECT_EQ(copy.typeIdentifier(), ImageType::jpeg);
    EXPECT_EQ(copy.properties().width, 96);
    // The encoder's log stays for reading, while the pixels staged for the encoder are removed.
    EXPECT_TRUE(fs::exists(scratch / "jpegli.log"));
    EXPECT_FALSE(fs::exists(scratch / "jpegli-source.ppm"));
}

TEST_F(JpegliPrototype, FailuresAreWordedAndLeaveNoStagedPixels) {
    testing::writeScript(originals / "silent", "exit 0");
    testing::writeScript(originals / "failing", "echo broken >&2; exit 3");
    testing::writeScript(originals / "killed", "kill -KILL $$");
    // Written as a plain file and not as a script, so it has a script's text but may not be
    // executed.
    testing::writeFile(originals / "plain", "#!/bin/sh\nexit 0\n");
    PNGWriter::write(noise(8, 8), originals / "photo.png");
    struct Case {
        const char* name;
        fs::path input;
        fs::path encoder;
        std::string sentence;
    } cases[] = {
        {"encoder not executable", photo(), originals / "plain",
         "Required codec cjpegli is unavailable."},
        {"not a JPEG", originals / "photo.png", helpers / "cjpegli",
         "jpegli prototype accepts a one-frame JPEG."},
        {"no output", photo(), originals / "silent", "JPEG encoding failed."},
        {"encoder killed", photo(), originals / "killed", "JPEG encoding failed."},
        {"encoder failed", photo(), originals / "failing", "JPEG encoding failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case stages its source anew, and a working copy left by the case before would stop
        // it with a file error instead of the sentence expected here.
        for (const auto& entry : fs::directory_iterator(scratch.path()))
            fs::remove(entry.path());
        EXPECT_EQ(sentenceOf(c.input, c.encoder), c.sentence);
        EXPECT_FALSE(fs::exists(scratch / "jpegli-source.ppm"));
    }
    // The folder was emptied before the last case, so this is the failing encoder's own error
    // output. Reordering the table would break the check.
    EXPECT_EQ(testing::readFile(scratch / "jpegli.log"), "broken\n");
}

// A person tuning the encoder sets what it reads in the worker's environment.
TEST_F(JpegliPrototype, TheEncoderRunsInTheWorkersEnvironment) {
    testing::ScopedVariable setting("VELTRIN_TEST_ENCODER_SETTING", "distance=1.2");
    // The encoder gets its output path as second argument. One byte there is enough for the
    // prototype to report no error, so the script need not make a real JPEG.
    testing::writeScript(originals / "encoder",
                         "echo \"setting=$VELTRIN_TEST_ENCODER_SETTING\"\nprintf x > \"$2\"");
    EXPECT_EQ(sentenceOf(photo(), originals / "encoder"), "no error");
    EXPECT_EQ(testing::readFile(scratch / "jpegli.log"), "setting=distance=1.2\n");
}

TEST_F(JpegliPrototype, AnEarlierWorkingCopyIsNotOverwritten) {
    testing::writeFile(scratch / "source-copy.jpg", "earlier");
    // The job is built outside the expectation, which shows that the encoding call throws and not
    // the constructor. The error comes from the file system and is no worded VeltrinError.
    Compressor job(WorkerRequest::make(photo().string(), scratch.path()), {}, helpers);
    EXPECT_THROW(encodeJpegliPrototype(job, helpers / "cjpegli"), fs::filesystem_error);
    EXPECT_EQ(testing::readFile(scratch / "source-copy.jpg"), "earlier");
}

}  // namespace
}  // namespace veltrin
