/*
 * Tests modernLossy, which looks for the lightest copy that a judge still accepts, and the names
 * of its candidate files. The Searching fixture writes one pattern as PNG and PPM; encoder() turns
 * it into real candidates and records each quality, while judgeBy() writes a script that answers
 * from the quality last recorded. The two meet in the scratch file "quality", so a judged test
 * calls judgeBy() before it searches, and a test that skips it takes the path without a judge. The
 * tests then compare the result, the encodes made, the destination and what is left in the scratch
 * folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/job/Compressor.h"
#include "VeltrinWorker/ladders/ModernLossySearch.h"
#include "VeltrinWorker/tools/PPMFile.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;
using ModernQualitySearch::Codec;

const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// An opaque RGBA image with enough variation to give the encoders work. At 32 × 32 no channel
// wraps in its eight bits: red peaks below 40 + 5·31 + 3·6 = 213 and green at 60 + 4·31 = 184. Red
// would start to wrap at column 40, so a wider pattern needs smaller factors.
PixelBuffer pattern(int width, int height) {
    auto pixels = PixelBuffer::make(width, height, 4, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = pixels.row(y) + x * 4;
            p[0] = static_cast<std::uint8_t>(40 + 5 * x + 3 * ((x * y) % 7));
            p[1] = static_cast<std::uint8_t>(60 + 4 * y);
            // Bit 3 of x ^ y gives a checkerboard of 8-pixel squares: (8, 0) yields 8 and so 200,
            // (8, 8) yields 0 and so 90.
            p[2] = static_cast<std::uint8_t>(((x ^ y) & 8) ? 200 : 90);
            p[3] = 255;
        }
    }
    return pixels;
}

// A search over a 32 × 32 reference whose candidates are real files of the codec, made by the
// shipped encoders, and whose judge is a stand-in that answers by the quality last encoded.
class Searching : public ::testing::Test {
  protected:
    Searching()
        : job(WorkerRequest::make((scratch / "source.png").string(), scratch.path().string()),
              CompressorFlows::built(), helpers) {
        // The same pixels are written twice because encoder() feeds the PNG to cwebp and the PPM
        // to cjpeg.
        PNGWriter::write(reference, png);
        PPMFile::write(reference.bytes, 32, 32, ppm);
    }

    // The judge reports distance(quality) for every crop.
    void judgeBy(const std::function<double(int)>& distance) {
        // The script holds one case arm for each quality from 0 to 100, such as "94) echo
        // 1.500000;;". The distances are worked out here, once, but the quality file is read each
        // time the judge runs, so an answer belongs to the latest encode. A quality outside that
        // range would print nothing.
        std::string body = "case $(cat '" + (scratch / "quality").string() + "') in\n";
        for (int q = 0; q <= 100; ++q)
            body += std::to_string(q) + ") echo " + std::to_string(distance(q)) + ";;\n";
        testing::writeScript(scratch / "judge.sh", body + "esac");
        environment.judge = scratch / "judge.sh";
    }

    // The returned function holds a pointer to the fixture and must not outlive it. It writes the
    // quality file on each call, which is what ties the judge's next answer to this encode. Any
    // codec other than JPEG goes to cwebp.
    ModernEncoder encoder(Codec codec) {
        return [this, codec](int quality, const fs::path& file) {
            encoded.push_back(quality);
            testing::writeFile(scratch / "quality", std::to_string(quality));
            const auto q = std::to_string(quality);
            const auto ending =
                codec == Codec::jpeg
                    ? job.tools().tool("cjpeg", {"-quality", q, "-outfile", file.string(), ppm})
                    : job.tools().tool("cwebp", {"-q", q, png, "-o", file.string()});
            // A fatal assertion returns only from this lambda: the size is then not recorded, but
            // the search that called it carries on.
            ASSERT_TRUE(ending.succeeded());
            bytes[quality] = fileSize(file);
        };
    }

    ModernLossy search(Codec codec, const std::optional<FullFrameJPEGCheck>& jpegReference = {}) {
        return modernLossy(environment, job, codec, png, 32, 32, to, jpegReference, encoder(codec));
    }

    // Files a search may leave: its candidates and the judge's crops.
    std::vector<std::string> leftovers() const {
        // Candidates are recognised by the "-q" in names such as webp-q94.webp. The fixture's own
        // "quality" and "judge.sh" match neither test, so they are not counted.
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
            const auto name = entry.path().filename().string();
            if (name.find("-q") != std::string::npos || name.starts_with("judge-"))
                found.push_back(name);
        }
        return found;
    }

    // Declared first because job and the paths below are built from it, and members are
    // initialised in order of declaration. It is also destroyed last, after everything that points
    // into it.
    testing::TemporaryFolder scratch;
    Compressor job;
    const PixelBuffer reference = pattern(32, 32);
    const std::string png = scratch / "reference.png";
    const std::string ppm = scratch / "reference.ppm";
    const fs::path to = scratch / "copy";
    ModernLossyEnvironment environment{std::nullopt, [] { return 0.0; }, 100};
    std::vector<int> encoded;
    std::map<int, std::int64_t> bytes;
};

// No judge is set, so each codec gets its one fixed quality. The size passed is 4 × 4, which shows
// that the eight-pixel minimum of the next test does not hold back an unjudged encode.
TEST_F(Searching, WithoutAJudgeOneEncodeAtTheUnjudgedQualityGoesStraightToTheDestination) {
    struct Case {
        Codec codec;
        int quality;
    } cases[] = {{Codec::webp, 85}, {Codec::avif, 70}, {Codec::jpeg, 88}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ModernQualitySearch::rawValue(c.codec));
        encoded.clear();
        ModernEncoder encode = [&](int quality, const fs::path& file) {
            encoded.push_back(quality);
            testing::writeFile(file, "copy");
        };
        EXPECT_EQ(modernLossy(environment, job, c.codec, png, 4, 4, to, std::nullopt, encode),
                  ModernLossy::written());
        EXPECT_EQ(encoded, std::vector<int>{c.quality});
        EXPECT_EQ(testing::readFile(to), "copy");
    }
}

// The judge would accept anything, so only the size can cause the refusal. The shorter side
// decides: 7 is too small even beside 100.
TEST_F(Searching, AReferenceUnderEightPixelsOnASideIsNotEncoded) {
    judgeBy([](int) { return 0.5; });
    EXPECT_EQ(modernLossy(environment, job, Codec::webp, png, 7, 100, to, std::nullopt,
                          encoder(Codec::webp)),
              ModernLossy::kept(ModernQualitySearch::tooSmallToCheck()));
    EXPECT_TRUE(encoded.empty());
}

// The judge accepts 88 and above, so the search has to encode both 88, the last quality that
// passes, and 87, the first that fails, to be sure of the edge.
TEST_F(Searching, ProbesDownFromTheFirstQualityAndKeepsTheLightestWithinTheThreshold) {
    // Exactly 1.5 still meets the WebP threshold.
    judgeBy([](int quality) { return quality >= 88 ? 1.5 : 1.6; });
    EXPECT_EQ(search(Codec::webp), ModernLossy::written());

    ASSERT_GE(encoded.size(), 3u);
    EXPECT_EQ(encoded.front(), 94);
    EXPECT_LT(encoded[1], 94);
    EXPECT_TRUE(std::ranges::count(encoded, 88) == 1 && std::ranges::count(encoded, 87) == 1);
    // The expected winner is the smallest file among the passing qualities, not the lowest
    // quality, since a lower quality need not give a smaller file. The map keeps one size per
    // quality, so repeats can only be caught by counting in encoded.
    std::int64_t lightest = INT64_MAX;
    for (auto [quality, size] : bytes) {
        EXPECT_EQ(std::ranges::count(encoded, quality), 1) << quality;
        if (quality >= 88)
            lightest = std::min(lightest, size);
    }
    EXPECT_EQ(fileSize(to), lightest);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Nothing passes at distance 2.0. With time left, the probes go up from 94 to 96 and 97, then drop
// to 86 and halve the gap back to 94: 90, 92, 93. With the time already spent, the first quality
// is still tried before the search gives up.
TEST_F(Searching, AKeptOriginalSaysWhetherTimeRanOut) {
    struct Case {
        const char* name;
        double elapsed;
        std::vector<int> encoded;
        std::string sentence;
    } cases[] = {
        {"time left",
         0,
         {94, 96, 97, 86, 90, 92, 93},
         "Original kept · no WebP copy stayed within Veltrin's quality limit"},
        {"over budget from the start",
         1000,
         {94},
         "Original kept · time ran out before a WebP copy met Veltrin's quality limit"},
    };
    judgeBy([](int) { return 2.0; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        encoded.clear();
        environment.elapsedSeconds = [&] { return c.elapsed; };
        EXPECT_EQ(search(Codec::webp), ModernLossy::kept(c.sentence));
        EXPECT_EQ(job.runState().searchStopped, c.elapsed > 0);
        EXPECT_EQ(encoded, c.encoded);
        EXPECT_FALSE(fs::exists(to));
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

// The scores 84.9 and 85 sit on either side of the limit, which itself passes. A low score lets
// the search go on to other qualities, but a missing reference or score cannot improve with
// another quality, so those cases must end after one encode.
TEST_F(Searching, AJPEGCopyMustAlsoPassTheFullFrameCheck) {
    const auto reject = std::string(JPEGGlobalQuality::rejected);
    const auto unmeasured = std::string(JPEGGlobalQuality::unmeasured);
    const auto image = DecodedImage::inSRGB(reference, false);
    struct Case {
        const char* name;
        bool withReference;
        std::optional<double> score;
        ModernLossy result;
        std::optional<std::size_t> encodes;  // when the search must stop early
    } cases[] = {
        {"scores of 84.9", true, 84.9, ModernLossy::kept(reject), std::nullopt},
        {"no reference image", false, 90, ModernLossy::kept(unmeasured), 1},
        {"no score", true, std::nullopt, ModernLossy::kept(unmeasured), 1},
        {"scores of 85", true, 85, ModernLossy::written(), std::nullopt},
    };
    // A distance of 1.8 is accepted for JPEG at every quality, so the full-frame check alone
    // decides each case.
    judgeBy([](int) { return 1.8; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        encoded.clear();
        std::vector<fs::path> staged;
        FullFrameScore score = [&](const fs::path& candidate, const fs::path& pixels,
                                   const DecodedImage& seen) {
            // The candidate must still be on disk while it is scored, and the decoded reference
            // must arrive as the very same object, not a copy.
            EXPECT_TRUE(fs::exists(candidate));
            EXPECT_EQ(&seen, &image);
            staged.push_back(pixels);
            return c.score;
        };
        auto jpegReference =
            c.withReference ? std::optional<FullFrameJPEGCheck>({image, score}) : std::nullopt;
        EXPECT_EQ(search(Codec::jpeg, jpegReference), c.result);
        if (c.encodes) {
            EXPECT_EQ(encoded.size(), *c.encodes);
        }
        // Without a reference image the score is never called, so this list is empty and the loop
        // checks nothing.
        for (const auto& pixels : staged)
            EXPECT_EQ(pixels, scratch / "jpeg-source.ppm");
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

// A full-frame check the job's budget has no time left for keeps the original for time, and
// the run knows its time ran out: the check's sentence is the stop's.
TEST_F(Searching, AFullFrameCheckWithoutTimeLeftStopsTheRunForTime) {
    // The shortage lies in this job's own settings; the environment's clock still reads 0. The
    // same missing score under a job with time left gives the "unmeasured" sentence in the test
    // above. The encodes themselves run through the fixture's job, because encoder() uses that
    // one.
    WorkerSettings noTime;
    noTime.timeBudget = 0;
    JobContext late(job.request(), noTime, helpers);
    const auto image = DecodedImage::inSRGB(reference, false);
    const FullFrameJPEGCheck unmeasurable{
        image, [](const fs::path&, const fs::path&, const DecodedImage&) {
            return std::optional<double>();
        }};
    judgeBy([](int) { return 1.8; });
    EXPECT_EQ(modernLossy(environment, late, Codec::jpeg, png, 32, 32, to, unmeasurable,
                          encoder(Codec::jpeg)),
              ModernLossy::kept(std::string(SearchBudget::ranOutOfTime)));
    EXPECT_TRUE(late.runState().searchStopped);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The second probe writes its candidate before it throws, so the search has to clear a finished
// first candidate as well as the one in progress. The first had already passed the judge, yet it
// must not reach the destination.
TEST_F(Searching, AFailedProbeLeavesNoCandidateOrCrop) {
    judgeBy([](int) { return 1.0; });
    auto encode = encoder(Codec::webp);
    auto failing = [&](int quality, const fs::path& file) {
        encode(quality, file);
        if (encoded.size() == 2)
            throw VeltrinError(FailureKind::refusal, "Encoder broke.");
    };
    try {
        modernLossy(environment, job, Codec::webp, png, 32, 32, to, std::nullopt, failing);
        // This records a failure without leaving the test, so the checks on leftover files still
        // run.
        ADD_FAILURE() << "no error";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), "Encoder broke.");
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(to));
}

// The leftovers() check above relies on the "-q" in these names; a new naming scheme would make it
// miss candidates.
TEST(ModernLossySearchNames, CandidateFilesAreNamedByCodecAndQuality) {
    EXPECT_EQ(ModernLossySearch::candidateFileName(Codec::webp, 94), "webp-q94.webp");
    EXPECT_EQ(ModernLossySearch::candidateFileName(Codec::avif, 60), "avif-q60.avif");
    EXPECT_EQ(ModernLossySearch::candidateFileName(Codec::jpeg, 88), "jpeg-q88.jpeg");
}

}  // namespace
}  // namespace veltrin
