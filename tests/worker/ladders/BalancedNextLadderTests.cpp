/*
 * Runs the search for a lighter lossy copy with the real encoders, decoders and judges, and
 * measures the chosen copy again instead of taking the search's word for it. A source is staged
 * into reference pixels, crops of these are written out, and each rung is then encoded, decoded
 * and judged against them. The LadderRun tests take balancedNext as a whole, which writes a copy,
 * returns nothing so that another route can be tried, or throws to end the job. The LadderPieces
 * tests call the steps one by one, and there the crops have to be written before judgeRung is
 * called.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>

#include "FakeProcessRunner.h"
#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/quality/BalancedNext.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"
#include "VeltrinCore/quality/LadderProgress.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinPlatform/files/ProgressFile.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/image/jpeg/CompetingJPEG.h"
#include "VeltrinWorker/image/jpeg/JPEGCandidates.h"
#include "VeltrinWorker/job/Compressor.h"
#include "VeltrinWorker/ladders/BalancedNextLadder.h"
#include "VeltrinWorker/ladders/LadderPipelineChecks.h"
#include "VeltrinWorker/tools/JudgeProtocol.h"
#include "VeltrinWorker/tools/PPMFile.h"
#include "VeltrinWorker/tools/PinnedTools.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";
const fs::path resources = VELTRIN_TEST_ROOT "/Resources";
const fs::path astronaut = testing::astronautPhotograph;

// A 128 × 128 cut of a real photograph (scikit-image's astronaut): small enough for a whole
// ladder to run in a few seconds, detailed enough that quality 95 leaves room to save.
PixelBuffer photograph() {
    return testing::astronautCut(128, 128, 192, 160);
}

// The image pipeline's own checks, with the judged image as the sRGB reference.
struct PipelineChecks {
    // The job and the judged pixels come from the caller, as balancedNext needs the same two. The
    // grayscale flag has to agree with the one the stage is made with.
    PipelineChecks(JobContext& job, const PixelBuffer& judged, bool grayscale = false)
        : reference(DecodedImage::inSRGB(judged, false)),
          raster(reference),
          checks(pipelineLadderChecks(job, jpegFlow, jpegReference(reference, grayscale), raster)) {
    }

    // Members are initialised in this order, whatever the constructor lists. The raster is built
    // from the reference, and the checks from the three members above them, so the checks have to
    // stay last.
    DecodedImage reference;
    ReferenceRaster raster;
    JPEGFlowState jpegFlow;
    LadderChecks checks;
};

TEST(LadderRules, EstimateAndLosslessFallback) {
    // 20 megapixels of AVIF are planned at 414 s: far past the 100 s budget.
    EXPECT_NEAR(ladderWorkSeconds(LadderCodec::avif, 5000, 4000), 414, 1e-9);
    // One megapixel of JPEG is planned at 4.95 s, against 414 / 20 = 20.7 s for each megapixel of
    // the AVIF above.
    EXPECT_NEAR(ladderWorkSeconds(LadderCodec::jpeg, 1000, 1000), 4.95, 1e-9);
    // A lossless rewrite of 100,000 bytes replaces a lossy copy of 91,000 but not of 90,000.
    EXPECT_FALSE(lossyBeatsLossless(91'000, 100'000));
    // At 90,000 bytes the lossy copy saves a tenth of the lossless rewrite, which is enough; the
    // 9% saved at 91,000 is not.
    EXPECT_TRUE(lossyBeatsLossless(90'000, 100'000));
}

class LadderRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(astronaut))
            GTEST_SKIP() << "python3-skimage's photographs are not installed";
        // The photograph is stored twice because cwebp and avifenc are given the PNG and cjpeg the
        // PPM.
        PNGWriter::write(photo, scratch / "photo.png");
        PPMFile::write(photo.bytes, photo.width, photo.height, scratch / "photo.ppm");
    }

    // No test creates the source file the request names. A test that needs one writes source-copy
    // with the same extension into the scratch folder, and that working copy is what the job's
    // input() gives.
    Compressor job(const std::string& extension, const fs::path& helpersFolder = helpers,
                   std::optional<ImageFormat> target = std::nullopt) {
        return Compressor(WorkerRequest::make((scratch / ("source." + extension)).string(),
                                              scratch.path().string(), target),
                          CompressorFlows::built(), helpersFolder);
    }

    void run(const std::string& command) {
        const auto line = "cd '" + scratch.path().string() + "' && " + command;
        // The assertion only leaves this function; a test whose command failed is marked as failed
        // but goes on.
        ASSERT_EQ(std::system(line.c_str()), 0) << command;
    }

    // The scratch folder's names that a finished ladder must not leave behind.
    std::vector<std::string> leftovers() const {
        // Looks at names only, so the files the tests make for themselves need prefixes other than
        // these, as "measured-" and "feature-rung" have.
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
            const auto name = entry.path().filename().string();
            for (const char* prefix : {"next-", "competing-", "judge-", "original-optimized"}) {
                if (name.starts_with(prefix))
                    found.push_back(name);
            }
        }
        return found;
    }

    // The copy's scores on the judge crops, measured afresh against the decoded working copy.
    RungScores judgedCopy(const JobContext& job, LadderCodec codec, const fs::path& copy) {
        // Stages the source again from the working copy, so nothing the ladder itself left behind
        // enters the scores. The null third judge leaves the full frame out and only the crops are
        // scored. The reference crops stay in the folder, so leftovers() has to be checked before
        // this is called.
        auto stage = stageLadder(job, codec, photo, std::nullopt, false);
        writeCrops(job, stage.pixels, stage.width, stage.height, stage.crops, "judge-reference");
        LadderJudges judges{*pinnedJudge(job), *pinnedSSIMULACRA2(job), nullptr};
        return judgeRung(job, stage, copy, judges);
    }

    // The target the shipped rules give this photograph: the features come from its own
    // lightest, middle and heaviest rungs, measured as the ladder measures them.
    BalancedNext::Target shippedTarget(const JobContext& job, LadderCodec codec,
                                       const std::string& format) {
        // The rules are read from the resources folder, apart from what the ladder under test
        // loaded. Like judgedCopy, this leaves judge files in the scratch folder.
        const auto rules = BalancedNext::decode(
            testing::readFile(resources / std::string(BalancedNext::fileName)));
        const auto& rule = rules.rules.at(format);
        auto stage = stageLadder(job, codec, photo, std::nullopt, false);
        writeCrops(job, stage.pixels, stage.width, stage.height, stage.crops, "judge-reference");
        LadderJudges judges{*pinnedJudge(job), *pinnedSSIMULACRA2(job), nullptr};
        std::vector<BalancedNext::Measured> measured;
        // The three indices arrive in the order features() takes its arguments: lightest, middle,
        // heaviest. Each rung overwrites the one before, so its size and scores are taken at once.
        for (int index : BalancedNext::featureIndices(rule)) {
            const auto rung = scratch / ("feature-rung." + format);
            encodeRung(job, stage, rule.settings.at(static_cast<std::size_t>(index)), rung);
            const auto scores = judgeRung(job, stage, rung, judges);
            // A judge that gave no answer counts as a very bad one: a distance of 99, or a score
            // of 0.
            measured.push_back(
                {fileSize(rung), scores.butteraugli.value_or(99), scores.ssimulacra2.value_or(0)});
        }
        // One side is widened to 64 bits before the multiplication, so the pixel count is not
        // worked out in int.
        const auto features = BalancedNext::features(measured[0], measured[1], measured[2],
                                                     std::int64_t{photo.width} * photo.height);
        return BalancedNext::target(rule, features);
    }

    // Tests may replace these pixels with those decoded from the working copy. They must do so
    // before staging, because a JPEG stage points at this object.
    PixelBuffer photo = photograph();
    testing::TemporaryFolder scratch;
};

TEST_F(LadderRun, AHeavyPhotographComesBackSmallerAndWithinTheShippedTarget) {
    struct Case {
        ImageFormat format;
        LadderCodec codec;
        const char* extension;
        const char* rule;
        std::string encode;
    } cases[] = {
        {ImageFormat::jpeg, LadderCodec::jpeg, "jpg", "jpeg",
         "/cjpeg -quality 95 -outfile source-copy.jpg photo.ppm"},
        {ImageFormat::webp, LadderCodec::webp, "webp", "webp",
         "/cwebp -quiet -q 97 photo.png -o source-copy.webp"},
        {ImageFormat::avif, LadderCodec::avif, "avif", "avif",
         "/avifenc -q 95 photo.png source-copy.avif >/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        run(helpers.string() + c.encode);
        auto ladderJob = job(c.extension);
        auto judged = ImageSource::open(ladderJob.input()).decodeRGBA8();
        const auto output = scratch / (std::string("result.") + c.extension);

        PipelineChecks pipeline(ladderJob, judged);
        // Each case needs this file gone before it starts, or the figure read afterwards might be
        // the one left by the codec before.
        fs::remove(scratch / std::string(VideoShare::progressFileName));
        auto result =
            balancedNext(ladderJob, c.format, judged, std::nullopt, false, output, pipeline.checks);

        ASSERT_EQ(result, ModernLossy::written());
        // The job told how far it went, and not that it was done.
        const auto told = ProgressFile::read(scratch.path());
        ASSERT_TRUE(told.has_value());
        // The share must have moved from zero yet stay within the most a running job may claim, so
        // that nobody is told the work is done while it goes on.
        EXPECT_GT(*told, 0);
        EXPECT_LE(*told, LadderProgress::mostBeforeDone);
        EXPECT_LT(fileSize(output), fileSize(ladderJob.input()));
        // This has to come before the target and the scores are worked out below, because those
        // steps write judge files of their own.
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        auto target = shippedTarget(ladderJob, c.codec, c.rule);
        // The JPEG search rounds its target the way the full-frame JPEG limit does.
        if (c.format == ImageFormat::jpeg)
            target = JPEGGlobalQuality::ceiled(target);
        // The copy is judged by the crops, the same measure the shipped target is stated in. Both
        // scores have to be present before they are compared.
        const auto scores = judgedCopy(ladderJob, c.codec, output);
        ASSERT_TRUE(scores.butteraugli && scores.ssimulacra2);
        EXPECT_LE(*scores.butteraugli, target.butteraugli);
        EXPECT_GE(*scores.ssimulacra2, target.ssimulacra2);
        fs::remove(output);
        fs::remove(ladderJob.input());
    }
}

// A full-frame judge run is the dearest of a rung's measures, and its score counts only where the
// crops meet the target: no other rung is measured over the full frame. (A competitor always is,
// and one without that score ends its competition.)
TEST_F(LadderRun, OnlyRungsWhoseCropsMeetTheTargetAreMeasuredOverTheFullFrame) {
    run(helpers.string() + "/cjpeg -quality 95 -outfile source-copy.jpg photo.ppm");
    auto ladderJob = job("jpg");
    // From here on the judged image is what the working copy decodes to, so the ladder, the checks
    // and the later measurements share one reference.
    photo = ImageSource::open(ladderJob.input()).decodeRGBA8();
    PipelineChecks pipeline(ladderJob, photo);
    std::vector<fs::path> measured;
    // The capture takes a copy of the real measure before the assignment replaces it. Calling the
    // member from inside the new function would call that function again without end.
    pipeline.checks.globalJPEGScore = [&, measure = pipeline.checks.globalJPEGScore](
                                          const fs::path& candidate, auto&&... rest) {
        // Competitors are passed on without being recorded, as they are measured over the full
        // frame whatever their crops say.
        if (candidate.filename().string().starts_with("competing-"))
            return measure(candidate, rest...);
        measured.push_back(scratch / ("measured-" + std::to_string(measured.size()) + ".jpg"));
        // A copy is kept because the ladder clears its rungs away before it returns, and these
        // files are judged only afterwards. The number in the name is the count so far, so the
        // first is measured-0.jpg.
        fs::copy_file(candidate, measured.back());
        return measure(candidate, rest...);
    };

    ASSERT_EQ(balancedNext(ladderJob, ImageFormat::jpeg, photo, std::nullopt, false,
                           scratch / "result.jpg", pipeline.checks),
              ModernLossy::written());

    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    // An empty list would let the loop below pass without having shown anything.
    ASSERT_FALSE(measured.empty());
    const auto target = shippedTarget(ladderJob, LadderCodec::jpeg, "jpeg");
    for (const auto& copy : measured) {
        SCOPED_TRACE(copy.filename().string());
        EXPECT_TRUE(target.isMet(measuredRung(judgedCopy(ladderJob, LadderCodec::jpeg, copy), 0)));
    }
}

// A rung whose files could not be written for want of space was never measured: the job ends
// as a full disk rather than falling back to another route on the same disk. Any other failure
// of a rung only ends the ladder.
TEST_F(LadderRun, AFullDiskWhileJudgingEndsTheJobNotJustTheLadder) {
    run(helpers.string() + "/cjpeg -quality 95 -outfile source-copy.jpg photo.ppm");
    auto ladderJob = job("jpg");
    photo = ImageSource::open(ladderJob.input()).decodeRGBA8();
    PipelineChecks pipeline(ladderJob, photo);
    for (int error : {ENOSPC, EIO}) {
        SCOPED_TRACE(error);
        // The failure is planted in the full-frame measure, which a rung reaches only once its
        // crops have met the target. Encoding and crop judging have therefore worked by then, and
        // the two error numbers differ in nothing but their meaning for the job.
        pipeline.checks.globalJPEGScore = [error](const fs::path&, const fs::path&, const fs::path&,
                                                  const PixelBuffer&, LadderDeadline,
                                                  int) -> std::optional<double> {
            throw SystemError(error, "Could not write", "global-jpeg-reference.png");
        };
        auto ladder = [&] {
            return balancedNext(ladderJob, ImageFormat::jpeg, photo, std::nullopt, false,
                                scratch / "result.jpg", pipeline.checks);
        };
        if (error == ENOSPC)
            EXPECT_THROW(ladder(), SystemError);
        else
            EXPECT_EQ(ladder(), std::nullopt);
        // Neither ending may leave a half-finished result: not the exception, and not the empty
        // return after which the caller goes on with another route.
        EXPECT_FALSE(fs::exists(scratch / "result.jpg"));
    }
}

TEST_F(LadderRun, DoesNotApplyWhereItCannotJudgeOrMustNotTouch) {
    // Every helper but one judge, and the rules beside them.
    testing::TemporaryFolder withoutButteraugli;
    testing::TemporaryFolder withoutSSIMULACRA2;
    for (const auto& [folder, missing] : {std::pair{&withoutButteraugli, "butteraugli_main"},
                                          std::pair{&withoutSSIMULACRA2, "ssimulacra2"}}) {
        // Links to everything else make the one absent judge the only difference from the ordinary
        // helpers folder.
        for (const auto& entry : fs::directory_iterator(helpers)) {
            if (entry.path().filename() != missing)
                fs::create_symlink(entry.path(), *folder / entry.path().filename().string());
        }
        fs::create_symlink(resources / std::string(BalancedNext::fileName),
                           *folder / std::string(BalancedNext::fileName));
    }
    // Every helper, and rules whose JPEG ladder has two rungs.
    testing::TemporaryFolder twoRungs;
    for (const auto& entry : fs::directory_iterator(helpers))
        fs::create_symlink(entry.path(), twoRungs / entry.path().filename().string());
    auto shortRules =
        BalancedNext::decode(testing::readFile(resources / std::string(BalancedNext::fileName)));
    // A target is worked out from a lightest, a middle and a heaviest rung, and two settings
    // cannot supply three.
    shortRules.rules.at("jpeg").settings = {80, 90};
    testing::writeFile(twoRungs / std::string(BalancedNext::fileName),
                       BalancedNext::encode(shortRules));
    run(helpers.string() + "/cwebp -quiet -lossless photo.png -o lossless.webp");
    run(helpers.string() + "/cjpeg -quality 95 -outfile source-copy.jpg photo.ppm");

    auto translucent = photo;
    // Byte 3 is the alpha of the first pixel. One step below 255 in a single pixel is enough to
    // keep the ladder away.
    translucent.bytes[3] = 254;
    auto sliver = PixelBuffer::make(7, 64, 4, 1);
    // Filling every byte with 255 also makes the sliver fully opaque, so its width of 7 is the
    // only thing left to object to.
    std::fill(sliver.bytes.begin(), sliver.bytes.end(), 255);

    struct Case {
        const char* name;
        Compressor job;
        ImageFormat format;
        const PixelBuffer* image;
    } cases[] = {
        {"no butteraugli judge", job("jpg", withoutButteraugli.path()), ImageFormat::jpeg, &photo},
        {"no ssimulacra2 judge", job("jpg", withoutSSIMULACRA2.path()), ImageFormat::jpeg, &photo},
        {"a rule of two rungs", job("jpg", twoRungs.path()), ImageFormat::jpeg, &photo},
        {"a conversion", job("jpg", helpers, ImageFormat::webp), ImageFormat::jpeg, &photo},
        {"a PNG", job("png"), ImageFormat::png, &photo},
        {"a pixel not fully opaque", job("jpg"), ImageFormat::jpeg, &translucent},
        {"a side of 7 pixels", job("jpg"), ImageFormat::jpeg, &sliver},
        {"a lossless WebP", job("webp"), ImageFormat::webp, &photo},
    };
    fs::rename(scratch / "lossless.webp", scratch / "source-copy.webp");
    // The loop takes the cases by plain reference because the checks need a job that is not const.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the checks are built, so a file made by them or by the ladder shows up as
        // a difference. An equal count means that the ladder withdrew without leaving staged files
        // behind.
        const auto before = std::distance(fs::directory_iterator(scratch.path()), {});
        PipelineChecks pipeline(c.job, *c.image);
        auto result = balancedNext(c.job, c.format, *c.image, std::nullopt, false,
                                   scratch / "result.out", pipeline.checks);
        EXPECT_EQ(result, std::nullopt);
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), {}), before);
    }
}

TEST_F(LadderRun, ADamagedSourceIsRefusedInTheFormatsWords) {
    // The first bytes are those of a JPEG, so the file passes for one until it is decoded.
    testing::writeFile(scratch / "source-copy.jpg", "\xFF\xD8\xFF\xE0 cut short");
    auto ladderJob = job("jpg");
    try {
        PipelineChecks pipeline(ladderJob, photo);
        balancedNext(ladderJob, ImageFormat::jpeg, photo, std::nullopt, false,
                     scratch / "result.jpg", pipeline.checks);
        // Returning nothing would be wrong here too: that answer sends the caller to another
        // route, while a source that cannot be decoded has to end the job with its own sentence.
        ADD_FAILURE() << "a damaged JPEG was staged";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), Refusals::damaged("JPEG"));
    }
    EXPECT_FALSE(fs::exists(scratch / "result.jpg"));
}

// Staging, rungs and judgements on their own, over the same photograph.
class LadderPieces : public LadderRun {
  protected:
    // Does the two steps that must come before any judgement. The name given to the crops is the
    // one judgeRung looks for.
    LadderStage stagedJPEG(JobContext& ladderJob, bool grayscale) {
        auto stage = stageLadder(ladderJob, LadderCodec::jpeg, photo, std::nullopt, grayscale);
        writeCrops(ladderJob, stage.pixels, stage.width, stage.height, stage.crops,
                   "judge-reference");
        return stage;
    }
};

TEST_F(LadderPieces, StagesEachCodecFromItsOwnDecoder) {
    run(helpers.string() + "/cjpeg -grayscale -quality 95 -outfile gray.jpg photo.ppm");
    run(helpers.string() + "/avifenc -q 90 photo.png source-copy.avif >/dev/null");
    run("mv gray.jpg source-copy.jpg");

    auto grayJob = job("jpg");
    auto gray = stageLadder(grayJob, LadderCodec::jpeg, photo, std::nullopt, true);
    EXPECT_EQ(gray.gray, scratch / "jpeg-source.pgm");
    // The header is 3 + 8 + 4 = 15 bytes: "P5", the two sides and the largest value, each line
    // with its line end. P5 marks a binary gray map, so the stage holds one channel and not three
    // equal ones.
    EXPECT_EQ(testing::readFile(scratch / "jpeg-source.pgm").substr(0, 15), "P5\n128 128\n255\n");
    // djpeg leaves an empty profile file for a JPEG without one: that is no profile.
    EXPECT_EQ(gray.profile, std::nullopt);
    // The stage keeps the address of the caller's pixels and not a copy, so they have to outlive
    // it.
    EXPECT_EQ(gray.referenceImage, &photo);
    encodeRung(grayJob, gray, 80, scratch / "rung.jpg");
    // The gray stage carries over to the encoder, which writes a JPEG that is gray itself.
    EXPECT_EQ(ImageSource::open(scratch / "rung.jpg").properties().model, ColourModel::gray);

    auto avifJob = job("avif");
    auto avif = stageLadder(avifJob, LadderCodec::avif, photo, std::nullopt, false);
    EXPECT_EQ(avif.pixels, scratch / "avif-decoded.png");
    EXPECT_FALSE(fs::exists(scratch / "avif-faithful.png"));
    EXPECT_EQ(avif.referenceImage, nullptr);

    // A prepared PNG is the WebP reference as it stands: dwebp is not run.
    auto prepared =
        stageLadder(job("webp"), LadderCodec::webp, photo, scratch / "photo.png", false);
    // No source-copy.webp exists in this test, so an attempt to decode the working copy could not
    // have succeeded.
    EXPECT_EQ(prepared.pixels, scratch / "photo.png");
    EXPECT_FALSE(fs::exists(scratch / "decoded.png"));
}

TEST_F(LadderPieces, AFailingJudgeLeavesOnlyItsOwnMeasuresAbsent) {
    run(helpers.string() + "/cjpeg -quality 95 -outfile source-copy.jpg photo.ppm");
    auto ladderJob = job("jpg");
    auto stage = stagedJPEG(ladderJob, false);
    encodeRung(ladderJob, stage, 85, scratch / "rung.jpg");
    // This judge ends well and prints something that reads as a floating-point number. It shows
    // that a value that is not finite counts as no score.
    testing::writeScript(scratch / "says-nan", "echo nan");
    const fs::path butteraugli = *pinnedJudge(ladderJob);
    const fs::path ssimulacra2 = *pinnedSSIMULACRA2(ladderJob);
    int fullFrameRuns = 0;
    // Stands in for the full-frame judge with a fixed answer and a counter, so the test sees both
    // whether the value is passed on and whether the measure was called at all.
    GlobalJPEGScore fullFrame = [&](auto&&...) -> std::optional<double> {
        ++fullFrameRuns;
        return 90.0;
    };

    struct Case {
        const char* name;
        fs::path butteraugli;
        fs::path ssimulacra2;
        bool hasDistance, hasScore;
    } cases[] = {
        {"both judges", butteraugli, ssimulacra2, true, true},
        {"butteraugli fails", "/bin/false", ssimulacra2, false, true},
        {"ssimulacra2 fails", butteraugli, "/bin/false", true, false},
        {"ssimulacra2 prints nan", butteraugli, scratch / "says-nan", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fullFrameRuns = 0;
        // The order is distance judge, score judge, full-frame measure. In the case where
        // /bin/false replaces butteraugli, the score is still there and the full frame is measured
        // once; where it replaces ssimulacra2, the distance remains and the counter stays at 0.
        auto scores = judgeRung(ladderJob, stage, scratch / "rung.jpg",
                                {c.butteraugli, c.ssimulacra2, fullFrame});
        EXPECT_EQ(scores.butteraugli.has_value(), c.hasDistance);
        EXPECT_EQ(scores.ssimulacra2.has_value(), c.hasScore);
        // The full frame is measured after the crops, and only when their score lets it count.
        EXPECT_EQ(scores.global, c.hasScore ? std::optional<double>(90) : std::nullopt);
        EXPECT_EQ(fullFrameRuns, c.hasScore ? 1 : 0);
        // The decoded rung and the judges' output files have to go in the failing cases as well as
        // in the good one.
        EXPECT_FALSE(fs::exists(scratch / "judge-decoded.ppm"));
        for (const auto& name : testing::namesIn(scratch.path()))
            EXPECT_FALSE(name.starts_with("judge-report") || name.starts_with("judge-score"))
                << name;
    }

    // A rung that cannot be decoded is treated differently from a judge that fails: it throws
    // instead of returning empty scores.
    testing::writeFile(scratch / "broken.jpg", "\xFF\xD8 not a JPEG");
    try {
        judgeRung(ladderJob, stage, scratch / "broken.jpg", {butteraugli, ssimulacra2, fullFrame});
        ADD_FAILURE() << "a rung its decoder refuses was judged";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), "Output image validation failed.");
    }
    EXPECT_FALSE(fs::exists(scratch / "judge-decoded.ppm"));
}

// Where the one crop is the whole frame, the rung is decoded once and ssimulacra2 compares the
// same two images once: the full-frame score is the crop score, as running it again would give.
TEST_F(LadderPieces, ARungCroppedWholeIsDecodedAndScoredOnce) {
    run(helpers.string() + "/cjpeg -quality 95 -outfile source-copy.jpg photo.ppm");
    auto ladderJob = job("jpg");
    auto stage = stagedJPEG(ladderJob, false);
    // The rest of the test rests on this: at 128 × 128 the stage has one crop, and that crop is
    // the whole frame.
    ASSERT_EQ(stage.crops.size(), 1u);
    encodeRung(ladderJob, stage, 85, scratch / "rung.jpg");

    // Passes each child process on to the real runner and remembers it, so the tools do their work
    // and can be counted afterwards.
    testing::FakeProcessRunner recorder(
        [](const ChildProcess& child) { return PosixProcessRunner::shared().run(child, {}); });
    // A second job with the same request and settings works in the same scratch folder, so the
    // stage made by the first can be used here. Staging ran outside the recorder, which leaves the
    // decoding done for it out of the count.
    JobContext recorded(ladderJob.request(), ladderJob.settings(), helpers, systemClock(),
                        recorder);
    // The checks are built on the recorded job, so any program the full-frame measure started
    // would be counted too.
    PipelineChecks pipeline(recorded, photo);
    const auto scores = judgeRung(
        recorded, stage, scratch / "rung.jpg",
        {*pinnedJudge(recorded), *pinnedSSIMULACRA2(recorded), pipeline.checks.globalJPEGScore});

    ASSERT_TRUE(scores.ssimulacra2 && scores.global && scores.butteraugli);
    // Exact equality of floating-point values is right here, because the full-frame score is the
    // crop score carried over.
    EXPECT_EQ(*scores.global, *scores.ssimulacra2);
    std::map<std::string, int> started;
    for (const auto& child : recorder.children())
        ++started[child.program.filename().string()];
    // Comparing the whole map also fails on a program that is not listed, as well as on a second
    // run of one that is.
    EXPECT_EQ(started, (std::map<std::string, int>{
                           {"butteraugli_main", 1}, {"djpeg", 1}, {"ssimulacra2", 1}}));
}

// A chosen rung or competitor that reopens as another type or size is no failed comparison
// (the ladder would fall back) but a failed validation, which ends the job.
TEST_F(LadderPieces, ACopyOfAnotherTypeOrSizeFailsValidation) {
    auto ladderJob = job("jpg");
    PipelineChecks pipeline(ladderJob, photo);
    JPEGEncoder::write(photo, scratch / "same.jpg", 95);
    JPEGEncoder::write(testing::astronautCut(64, 128, 192, 160), scratch / "narrow.jpg", 95);
    // A copy of the right type and size passes first, so the errors below must come from what
    // differs: photo.png has the right size but another type, and narrow.jpg is a JPEG only 64
    // pixels wide.
    EXPECT_TRUE(pipeline.checks.passesImageQuality(scratch / "same.jpg", "public.jpeg", photo));
    for (const auto* name : {"photo.png", "narrow.jpg"}) {
        SCOPED_TRACE(name);
        try {
            pipeline.checks.passesImageQuality(scratch / name, "public.jpeg", photo);
            ADD_FAILURE() << "no validation error";
        } catch (const VeltrinError& error) {
            EXPECT_EQ(error.sentence(), "Output image validation failed.");
        }
    }
}

TEST_F(LadderPieces, ACompetitionLeavesOnlyItsWinner) {
    run(helpers.string() + "/cjpeg -grayscale -quality 95 -outfile source-copy.jpg photo.ppm");
    auto ladderJob = job("jpg");
    // The gray flag given to the stage and to the checks below has to match this source, which was
    // encoded in gray.
    photo = ImageSource::open(ladderJob.input()).decodeRGBA8();
    auto stage = stagedJPEG(ladderJob, true);
    PipelineChecks pipeline(ladderJob, photo, true);
    const auto& checks = pipeline.checks;
    const LadderJudges judges{*pinnedJudge(ladderJob), *pinnedSSIMULACRA2(ladderJob),
                              checks.globalJPEGScore};
    // The first number is the least ssimulacra2 score and the second the greatest butteraugli
    // distance, so nearly any reasonable copy meets this target.
    const BalancedNext::Target lenient{0, 2.0};

    SearchBudget budget;
    // The size to beat is that of the source itself, so a winner has to be strictly lighter.
    const auto incumbent = fileSize(ladderJob.input());
    auto winner = competingJPEG(ladderJob, stage, lenient, incumbent, budget, judges,
                                checks.passesImageQuality, false, std::nullopt);

    ASSERT_TRUE(winner);
    EXPECT_LT(fileSize(*winner), incumbent);
    std::vector<fs::path> competitors;
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
        if (entry.path().filename().string().starts_with("competing-"))
            competitors.push_back(entry.path());
    }
    // The one competing file left must be the very path returned. This catches a losing file that
    // stays behind as well as a winner that was cleared away.
    EXPECT_EQ(competitors, std::vector<fs::path>(1, *winner));
    // A gray stage makes gray mozjpeg competitors ("-grayscale" from the RGB reference).
    EXPECT_EQ(ImageSource::open(*winner).properties().model, ColourModel::gray);
    // The budget notes how long the tries took, so a value above zero shows that something was
    // really run and timed.
    EXPECT_GT(budget.slowest(), 0);

    // A try at beating a chosen copy that must end by a time already past measures nothing.
    SearchBudget late;
    // The last argument is the time by which the try must end, and 0.0 has long passed. The budget
    // is a new one, so its zero below proves that no try was timed.
    EXPECT_FALSE(competingJPEG(ladderJob, stage, lenient, incumbent, late, judges,
                               checks.passesImageQuality, false, std::nullopt, 0.0));
    EXPECT_EQ(late.slowest(), 0);
}

// A cjpegli competitor stands or falls by its full-frame score: it must reach the lowest score
// allowed, and a probe that gets none ends the competition, whether or not its crops met the
// target.
TEST_F(LadderPieces, ACompetitorStandsOrFallsByItsFullFrameScore) {
    run(helpers.string() + "/cjpeg -quality 95 -outfile source-copy.jpg photo.ppm");
    auto ladderJob = job("jpg");
    photo = ImageSource::open(ladderJob.input()).decodeRGBA8();
    const auto stage = stagedJPEG(ladderJob, false);
    PipelineChecks pipeline(ladderJob, photo);
    const BalancedNext::Target lenient{0, 2.0};
    // No lossy copy can be expected to reach a score of 100 at a distance of 0.01, so the crops
    // are sure to miss this target.
    const BalancedNext::Target unreachable{100, 0.01};
    const struct {
        const char* name;
        BalancedNext::Target target;
        std::optional<double> global;  // what the full-frame measure answers
        // Without a value there is no lowest score, so in the last two cases the competition ends
        // over the absent score and not over a limit.
        std::optional<double> minGlobal;
        bool wins;
        // The number of cjpegli runs the case must take, or nothing where the search may take as
        // many as it needs.
        std::optional<int> probes;
    } cases[] = {
        {"a score of 90.0 where 90.0 is allowed", lenient, 90.0, 90.0, true, std::nullopt},
        {"a score of 90.0 where 90.1 is the lowest allowed", lenient, 90.0, 90.1, false,
         std::nullopt},
        {"no score for a copy whose crops meet the target", lenient, std::nullopt, std::nullopt,
         false, 1},
        {"no score for a copy whose crops miss the target", unreachable, std::nullopt, std::nullopt,
         false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the runs counted below belong to that case alone.
        testing::FakeProcessRunner recorder(
            [](const ChildProcess& child) { return PosixProcessRunner::shared().run(child, {}); });
        JobContext recorded(ladderJob.request(), ladderJob.settings(), helpers, systemClock(),
                            recorder);
        // The crops go through the real judges while the full-frame answer is the fixed one of the
        // case. That separates the two: the copy with 90.0 wins at a limit of 90.0 and loses at
        // 90.1, although its crops are judged the same way.
        const LadderJudges judges{*pinnedJudge(recorded), *pinnedSSIMULACRA2(recorded),
                                  [&c](auto&&...) { return c.global; }};
        SearchBudget budget;
        const auto winner =
            competingJPEG(recorded, stage, c.target, fileSize(ladderJob.input()), budget, judges,
                          pipeline.checks.passesImageQuality, true, c.minGlobal);
        EXPECT_EQ(winner.has_value(), c.wins);
        int probes = 0;
        for (const auto& child : recorder.children())
            probes += child.program.filename() == "cjpegli";
        // At least one probe has to run, or a case that expects no winner would pass without a
        // competition having taken place.
        EXPECT_GE(probes, 1);
        // Where the case fixes no number, the count is compared with itself and passes.
        EXPECT_EQ(probes, c.probes.value_or(probes));
        // The winner's file would otherwise still lie in the shared scratch folder when the next
        // case competes there.
        if (winner)
            fs::remove(*winner);
    }
}

}  // namespace
}  // namespace veltrin
