/*
 * Carries out the single steps of a quality ladder with external tools: preparing the reference
 * pixels, encoding a copy at one quality and judging that copy. stageLadder comes first, because
 * the encoders and judgeRung read their paths, crops and size from the LadderStage it fills.
 * judgeRung decodes a copy, cuts it into crops, runs two judges per crop through a gate and folds
 * their reports into RungScores, which measuredRung turns into the search's terms. The working
 * files lie in the job's scratch folder under fixed names, so copies judged at the same time need
 * different tags.
 */
#include "VeltrinWorker/ladders/LadderStage.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "VeltrinCore/base/RawValues.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/image/SRGBNormalization.h"
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/tools/AdmittedRuns.h"
#include "VeltrinWorker/tools/JudgeProtocol.h"
#include "VeltrinWorker/tools/JudgeRuns.h"
#include "VeltrinWorker/tools/PPMFile.h"
#include "VeltrinWorker/tools/PinnedTools.h"
#include "VeltrinWorker/tools/ThreadArguments.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

// These texts also link ImageFormat to LadderCodec: ladderCodec looks up the format's own raw
// value here, so a spelling that differs from ImageFormat's would leave that format without a
// ladder.
constexpr raw_values::Table<LadderCodec, 3> rawValues{{
    {LadderCodec::jpeg, "jpeg"},
    {LadderCodec::webp, "webp"},
    {LadderCodec::avif, "avif"},
}};

constexpr const char* validationFailed = "Output image validation failed.";

// Used for the wording of refusals. The empty result after the switch is reached by a value
// outside the enum alone.
std::string_view formatName(LadderCodec codec) {
    switch (codec) {
        case LadderCodec::jpeg:
            return "JPEG";
        case LadderCodec::webp:
            return "WebP";
        case LadderCodec::avif:
            return "AVIF";
    }
    return {};
}

// Removes the files when the scope ends, thrown or not.
class RemovedOnExit {
  public:
    explicit RemovedOnExit(std::vector<fs::path> files) : files_(std::move(files)) {}
    ~RemovedOnExit() {
        for (const auto& file : files_)
            removeQuietly(file);
    }
    // A copy would hold the same paths, and whichever object ended first would remove files the
    // other still guards.
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;

  private:
    std::vector<fs::path> files_;
};

// The gray reference: the red sample of every pixel of the staged RGB pixels.
void writeGrayReference(const fs::path& pixels, int width, int height, const fs::path& to) {
    // The reader hands back four samples per pixel, hence the step of 4 below. Taking red alone
    // loses nothing as long as the three color channels are equal, which is what the caller's
    // `grayscale` has to mean.
    auto rgba = PPMFile::read(pixels, width, height);
    auto samples = rgba.pixels();
    // A binary PGM is this short header followed by one byte per pixel. A 3 by 2 image gives "P5",
    // "3 2" and "255" with their line ends, 11 bytes, and then 6 samples, 17 bytes in all.
    std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // Both sides are widened before the multiplication, so a large frame does not overflow int.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    bytes.reserve(bytes.size() + count);
    for (std::size_t pixel = 0; pixel < count; ++pixel)
        bytes.push_back(static_cast<char>(samples[pixel * 4]));
    writeContents(to, bytes);
}

// The AVIF reference: avifdec's faithful PNG, checked against the judged size and drawn in sRGB.
void stageAVIFReference(const JobContext& job, const PixelBuffer& judged, const fs::path& to) {
    auto faithful = job.scratch() / "avif-faithful.png";
    // Set up before avifdec runs, so a partly written PNG is also removed when one of the steps
    // below throws.
    RemovedOnExit transient({faithful});
    if (!job.tools()
             .tool("avifdec", {"--depth", "8", job.input().string(), faithful.string()})
             .succeeded())
        throw VeltrinError(FailureKind::damaged, Refusals::damaged("AVIF"));
    auto source = ImageSource::open(faithful);
    // From here on a mismatch counts as an internal failure and not as a damaged source, since
    // avifdec has already reported success.
    if (source.typeIdentifier() != "public.png" || source.imageCount() < 1)
        throw VeltrinError(FailureKind::internal, validationFailed);
    auto decoded = source.decodeRGBA8();
    // The crops are computed from the judged size, so a reference of another size would be cut at
    // windows that do not match.
    if (decoded.width != judged.width || decoded.height != judged.height)
        throw VeltrinError(FailureKind::internal, validationFailed);
    normalizedSRGBPNG(decoded, source.properties().iccProfile, to);
}

// The threads a run may use: those granted, or the job's cores when the run goes alone.
int threadsOr(const JobContext& job, int threads) {
    // Zero or less means no grant: with 8 cores, 0 gives 8 threads, while a grant of 3 stays 3.
    return threads > 0 ? threads : job.cores();
}

// Shared by the 4:2:0 rungs and the 4:4:4 competitor, which differ in the `chroma` option alone.
// The old output is removed first, so that a failed run does not leave an earlier copy under this
// name.
void encodeJPEG(const JobContext& job, const LadderStage& stage, int quality,
                const fs::path& output, std::string_view chroma) {
    removeQuietly(output);
    auto encoder = jpegliEncoder(job);
    if (!encoder)
        throw VeltrinError(FailureKind::internal, "Required codec cjpegli is unavailable.");
    // A gray reference takes the place of the RGB pixels, so the encoder gets a single channel
    // instead of three equal ones.
    std::vector<std::string> arguments{(stage.gray ? *stage.gray : stage.pixels).string(),
                                       output.string(),
                                       "--quiet",
                                       "-q",
                                       std::to_string(quality),
                                       std::string(chroma)};
    // PPM and PGM have no place for an ICC profile, so it travels in a file of its own; without
    // this option the copy would lose the source's color description.
    if (stage.profile) {
        arguments.push_back("-x");
        arguments.push_back("icc_pathname=" + stage.profile->string());
    }
    if (!job.tools().toolAt(*encoder, arguments).succeeded())
        throw VeltrinError(FailureKind::refusal, Refusals::encodeFailed("JPEG"));
}

// An encoder's expected resident bytes per pixel of the rung, above the peaks measured on
// photographs of 2, 6 and 12 megapixels (and 40 for avifenc) with the rung's command line:
// cjpegli 6.6-7.8, cwebp 12.5-14.4, avifenc 22-41 (45 once seen at 40 megapixels).
std::int64_t encoderBytesPerPixel(LadderCodec codec) {
    switch (codec) {
        case LadderCodec::jpeg:
            return 8;
        case LadderCodec::webp:
            return 16;
        case LadderCodec::avif:
            return 48;
    }
    // A value outside the enum gets the largest of the estimates, which errs towards reserving too
    // much memory.
    return 48;
}

// Widened to 64 bits before multiplying, since the result is multiplied again by a judge's bytes
// per pixel.
std::int64_t pixels(const SSIM::Window& crop) {
    return static_cast<std::int64_t>(crop.width) * static_cast<std::int64_t>(crop.height);
}

// The ssimulacra2 score of crop pair `index`, or nothing when the run or its report fails.
std::optional<double> cropScore(const JobContext& job, const fs::path& judge, std::size_t index,
                                int threads, const fs::path& report, LadderDeadline until,
                                const std::string& candidates) {
    // judgeRung writes just the candidate's crops, so the reference crop with the same index must
    // already lie in the scratch folder.
    auto reference = job.scratch() / JudgeProtocol::cropFileName("judge-reference", index);
    auto candidate = job.scratch() / JudgeProtocol::cropFileName(candidates, index);
    if (!runJudge(
             job, judge,
             withOptions(ssimulacra2Threads(threads), {reference.string(), candidate.string()}),
             reference, candidate, report, {.until = until})
             .succeeded())
        return std::nullopt;
    // The score is read from the report file once the run has succeeded. An unreadable report
    // gives nothing, which weightedScore treats differently from a low score.
    auto text = contentsOf(report);
    return text ? JPEGFinishing::scoreText(*text) : std::nullopt;
}

// The crops' scores weighted by crop area; nothing when any crop has none or there is no area.
std::optional<double> weightedScore(const LadderStage& stage,
                                    const std::vector<std::optional<double>>& scores) {
    // A crop of 512 by 512 scoring 80 and one of 512 by 256 scoring 86 weigh 2 to 1, so the result
    // is (2 * 80 + 86) / 3 = 82. `scores` needs an entry for each crop of the stage.
    double weighted = 0;
    double area = 0;
    for (std::size_t i = 0; i < stage.crops.size(); ++i) {
        // Leaving out a crop without a score would let the others speak for a region nobody
        // judged, so the whole result is given up.
        if (!scores[i])
            return std::nullopt;
        weighted += *scores[i] * static_cast<double>(pixels(stage.crops[i]));
        area += static_cast<double>(pixels(stage.crops[i]));
    }
    // Without crops the sum of areas stays 0, and the division below would give no number.
    if (area <= 0)
        return std::nullopt;
    return weighted / area;
}

// Decodes the rung with its codec's decoder into `decoded`; whether the decoder succeeded.
bool decodeRung(const JobContext& job, LadderCodec codec, const fs::path& candidate,
                const fs::path& decoded, LadderDeadline until) {
    // The file type written here has to agree with the ending chosen by decodedCandidate: PPM for
    // JPEG and WebP, PNG for AVIF, where avifdec goes by the file's extension. Failure is returned
    // and not thrown; judgeRung turns it into an error.
    switch (codec) {
        case LadderCodec::jpeg:
            return job.tools()
                .tool("djpeg", {"-rgb", "-outfile", decoded.string(), candidate.string()},
                      {.until = until})
                .succeeded();
        case LadderCodec::webp:
            return job.tools()
                .tool("dwebp", {candidate.string(), "-ppm", "-o", decoded.string()},
                      {.until = until})
                .succeeded();
        case LadderCodec::avif:
            // avifdec writes no PPM; a PNG of the fastest compression holds the same pixels.
            return job.tools()
                .tool("avifdec",
                      {"--depth", "8", "--png-compress", "1", candidate.string(), decoded.string()},
                      {.until = until})
                .succeeded();
    }
    return false;
}

}  // namespace

std::string_view rawValue(LadderCodec codec) {
    return raw_values::rawOf(rawValues, codec);
}

std::optional<LadderCodec> ladderCodecFromRawValue(std::string_view raw) {
    return raw_values::valueOf(rawValues, raw);
}

// Goes through the text form, so a format whose raw value is not in the table answers nothing.
std::optional<LadderCodec> ladderCodec(ImageFormat format) {
    return ladderCodecFromRawValue(rawValue(format));
}

// `decodedPNG` plays two parts. For WebP and AVIF it is itself the reference that gets encoded;
// for JPEG its path is not used, and its presence merely says that the pixels are already staged.
LadderStage stageLadder(const JobContext& job, LadderCodec codec, const PixelBuffer& judged,
                        const std::optional<fs::path>& decodedPNG, bool grayscale) {
    LadderStage stage;
    stage.codec = codec;
    stage.width = judged.width;
    stage.height = judged.height;
    // Computed once from the judged size and kept in the stage, so that each rung is cut at the
    // same windows.
    stage.crops = ModernQualitySearch::judgeCrops<SSIM::Window>(judged.width, judged.height);
    const auto scratch = job.scratch();
    switch (codec) {
        case LadderCodec::jpeg: {
            stage.pixels = scratch / "jpeg-source.ppm";
            const auto profile = scratch / "jpeg-source.icc";
            if (!decodedPNG)
                stageJPEGSource(job);
            std::int64_t profileBytes = 0;
            // A profile file that cannot be measured leaves the size at 0, and an empty one has
            // that size anyway. Both then count as no profile, and cjpegli is not handed a file
            // without content.
            try {
                profileBytes = fileSize(profile);
            } catch (const SystemError&) {
            }
            if (grayscale) {
                stage.gray = scratch / "jpeg-source.pgm";
                // Has to follow the staging above, because it reads the PPM back.
                writeGrayReference(stage.pixels, judged.width, judged.height, *stage.gray);
            }
            if (profileBytes >= 1)
                stage.profile = profile;
            // Keeps a pointer and no copy, so `judged` must outlive the stage. The other codecs
            // leave it unset, and judgeRung requires it for the full-frame score.
            stage.referenceImage = &judged;
            break;
        }
        case LadderCodec::webp:
            stage.pixels = decodedPNG.value_or(scratch / "decoded.png");
            if (!decodedPNG &&
                !job.tools()
                     .tool("dwebp", {job.input().string(), "-o", stage.pixels.string()})
                     .succeeded())
                throw VeltrinError(FailureKind::damaged, Refusals::damaged("WebP"));
            break;
        case LadderCodec::avif:
            stage.pixels = decodedPNG.value_or(scratch / "avif-decoded.png");
            if (!decodedPNG)
                stageAVIFReference(job, judged, stage.pixels);
            break;
    }
    return stage;
}

void stageJPEGSource(const JobContext& job) {
    const auto pixels = job.scratch() / "jpeg-source.ppm";
    const auto profile = job.scratch() / "jpeg-source.icc";
    // One djpeg run writes both files, so a repeated call costs nothing once both exist, while
    // either one missing causes a new decode of both.
    if (fs::exists(pixels) && fs::exists(profile))
        return;
    // With -rgb a gray JPEG is also written as three channels, the form writeGrayReference reads.
    if (!job.tools()
             .tool("djpeg", {"-rgb", "-icc", profile.string(), "-outfile", pixels.string(),
                             job.input().string()})
             .succeeded())
        throw VeltrinError(FailureKind::damaged, Refusals::damaged("JPEG"));
}

// `threads` matters for WebP and AVIF; the JPEG branch does not pass it on. Each branch throws a
// refusal when its encoder fails, so a normal return means the tool reported success.
void encodeRung(const JobContext& job, const LadderStage& stage, int quality,
                const fs::path& output, int threads) {
    const auto q = std::to_string(quality);
    const int granted = threadsOr(job, threads);
    switch (stage.codec) {
        case LadderCodec::jpeg:
            encodeJPEG(job, stage, quality, output, "--chroma_subsampling=420");
            return;
        case LadderCodec::webp:
            removeQuietly(output);
            if (!job.tools()
                     .tool("cwebp", withOptions(cwebpThreads(granted),
                                                {"-quiet", "-q", q, "-m", "6", "-af", "-sharp_yuv",
                                                 "-alpha_q", "100", "-metadata", "icc",
                                                 stage.pixels.string(), "-o", output.string()}))
                     .succeeded())
                throw VeltrinError(FailureKind::refusal,
                                   Refusals::encodeFailed(formatName(stage.codec)));
            return;
        case LadderCodec::avif:
            // avifenc is told not to overwrite, so a copy left at this path would make the run
            // fail.
            removeQuietly(output);
            if (!job.tools()
                     .tool("avifenc",
                           withOptions(avifencThreads(granted),
                                       {"--no-overwrite", "-q", q, "-s", "4", "-y", "420",
                                        "--qalpha", "100", "--cicp", "1/13/6", "-a",
                                        "color:tune=iq", stage.pixels.string(), output.string()}))
                     .succeeded())
                throw VeltrinError(FailureKind::refusal,
                                   Refusals::encodeFailed(formatName(stage.codec)));
            return;
    }
}

void encodeJPEGli444(const JobContext& job, const LadderStage& stage, int quality,
                     const fs::path& output) {
    encodeJPEG(job, stage, quality, output, "--chroma_subsampling=444");
}

// A missing score becomes the worst possible one, as a lower butteraugli distance and a higher
// ssimulacra2 score are better. Infinity on the wrong side fails any finite limit, so an unjudged
// rung cannot win the search.
BalancedNext::Measured measuredRung(const RungScores& scores, std::int64_t bytes) {
    return {bytes, scores.butteraugli.value_or(INFINITY), scores.ssimulacra2.value_or(-INFINITY)};
}

// The tag keeps decoded copies apart when several rungs are judged at once. decodeRung relies on
// the ending.
fs::path decodedCandidate(const JobContext& job, LadderCodec codec, const std::string& tag) {
    return job.scratch() / ("judge-decoded" + tag + (codec == LadderCodec::avif ? ".png" : ".ppm"));
}

// The two judges are summed up differently: butteraugli by the worst crop, ssimulacra2 by the mean
// weighted by area. A failed decode throws, whereas a failed ssimulacra2 run merely leaves its
// score empty.
RungScores judgeRung(const JobContext& job, const LadderStage& stage, const fs::path& candidate,
                     const LadderJudges& judges, LadderDeadline until, const RungJudging& sharing) {
    const bool jpeg = stage.codec == LadderCodec::jpeg;
    const auto& tag = sharing.tag;
    const auto decoded = decodedCandidate(job, stage.codec, tag);
    const std::string candidates = "judge-candidate" + tag;
    const std::size_t count = stage.crops.size();
    // The decoded copy comes first, followed by two files per crop: crop i has its butteraugli
    // report at 1 + 2i and its ssimulacra2 report at 2 + 2i. With three crops that makes 7
    // entries, and crop 2 uses 5 and 6.
    std::vector<fs::path> reports{decoded};
    for (std::size_t i = 0; i < count; ++i) {
        reports.push_back(job.scratch() /
                          ("judge-report" + tag + "-" + std::to_string(i) + ".txt"));
        reports.push_back(job.scratch() / ("judge-score" + tag + "-" + std::to_string(i) + ".txt"));
    }
    // Starting at the second entry leaves the decoded copy out of the removal when the caller
    // wants to keep it.
    std::vector<fs::path> transientFiles(reports.begin() + (sharing.keepDecoded ? 1 : 0),
                                         reports.end());
    // Candidate crops are removed here just for a tagged rung; without a tag they stay in the
    // scratch folder after the judging.
    for (std::size_t i = 0; i < count && !tag.empty(); ++i)
        transientFiles.push_back(job.scratch() / JudgeProtocol::cropFileName(candidates, i));
    // Stands before the decoding, so the files also go when a later step throws, and it holds them
    // until the full-frame score has read the decoded copy.
    RemovedOnExit transient(transientFiles);

    if (!decodeRung(job, stage.codec, candidate, decoded, until))
        throw VeltrinError(FailureKind::internal, validationFailed);
    writeCrops(job, decoded, stage.width, stage.height, stage.crops, candidates);

    // Every crop's two judges run at once, as memory allows.
    std::vector<std::optional<double>> distances(count), scores(count);
    // The result vectors already have their full size and each run writes to its own slot, so the
    // runs need no lock among themselves.
    std::vector<AdmittedRun> runs;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& report = reports[1 + 2 * i];
        const auto& score = reports[2 + 2 * i];
        // The first field is the memory the run is expected to take, by which the gate decides
        // what may run side by side. The index is captured by value because the loop variable has
        // moved on when the run starts.
        runs.push_back(
            {pixels(stage.crops[i]) * JudgeProtocol::butteraugliBytesPerPixel, [&, i](int threads) {
                 distances[i] = JudgeProtocol::judgeCrop(job, judges.butteraugli, i, threads,
                                                         report, until, candidates);
             }});
        runs.push_back(
            {pixels(stage.crops[i]) * JudgeProtocol::ssimulacra2BytesPerPixel, [&, i](int threads) {
                 scores[i] =
                     cropScore(job, judges.ssimulacra2, i, threads, score, until, candidates);
             }});
    }
    // A caller that judges several rungs at once passes one gate, so their runs count against the
    // same limits. Otherwise a gate is made here and lives until both calls of runAdmitted are
    // done.
    auto ownGate = sharing.gate ? nullptr : judgeRunGate(job);
    auto& gate = sharing.gate ? *sharing.gate : *ownGate;
    // The runs write into local variables by reference, and their results are read right below, so
    // all of them must have ended when this returns.
    runAdmitted(gate, std::move(runs));

    RungScores result;
    result.butteraugli = JudgeProtocol::worstDistance(distances);
    result.ssimulacra2 = weightedScore(stage, scores);
    // The full-frame score counts only beside the crops' score, so it is measured only then. It
    // must end within its own few seconds, which it missed on a busy machine while the crops'
    // judges ran beside it; so it runs alone, once the judges already running are done. Where
    // the one crop is the whole frame, it compares the very images the crop's ssimulacra2 just
    // did and takes that report (JudgeMemo).
    if (jpeg && result.ssimulacra2 && stage.referenceImage && judges.globalJPEGScore &&
        (!sharing.fullFrameWhen || sharing.fullFrameWhen(result))) {
        runAdmitted(gate, {{0,
                            [&](int threads) {
                                // `result.global` stays empty when this step is skipped, which a
                                // caller can tell apart from a poor score.
                                result.global =
                                    judges.globalJPEGScore(candidate, decoded, stage.pixels,
                                                           *stage.referenceImage, until, threads);
                            },
                            true}});
    }
    return result;
}

// Measures from `start` to the moment of the call, so it belongs directly after the work it times.
void recordProbe(SearchBudget& budget, const Clock& clock, Clock::TimePoint start) {
    recordProbeSeconds(budget, clock.secondsSince(start));
}

void recordProbeSeconds(SearchBudget& budget, double seconds) {
    // The function handed over returns its argument as it is, so no scaling is added to the
    // seconds here.
    budget.record(seconds, [](double first) { return first; });
}

// Makes the full-frame scores of rungs judged in parallel wait for each other, while the crop
// judges are copied over unchanged. The result refers to both `judges` and `turn`, so the two must
// outlive it.
LadderJudges takingTurns(const LadderJudges& judges, std::mutex& turn) {
    LadderJudges shared = judges;
    // Wrapping an empty function would make it look present: judgeRung would then call it and get
    // an exception instead of skipping the step.
    if (judges.globalJPEGScore) {
        shared.globalJPEGScore = [&judges, &turn](const auto&... arguments) {
            // Held until the score has been returned, so the next caller starts after this
            // measurement has ended.
            std::lock_guard taking(turn);
            return judges.globalJPEGScore(arguments...);
        };
    }
    return shared;
}

// A share of 8 threads gives JPEG 1, WebP 2 and AVIF 8; a share of 1 gives each of them 1.
int encoderThreads(const LadderStage& stage, int share) {
    switch (stage.codec) {
        case LadderCodec::jpeg:
            return 1;
        case LadderCodec::webp:
            return std::min(2, share);
        case LadderCodec::avif:
            return share;
    }
    return 1;
}

// The first factor is widened, so the whole product is computed in 64 bits. A frame of 4000 by
// 3000 gives 96,000,000 bytes for JPEG, 192,000,000 for WebP and 576,000,000 for AVIF.
std::int64_t encoderBytes(const LadderStage& stage) {
    return std::int64_t{stage.width} * stage.height * encoderBytesPerPixel(stage.codec);
}

}  // namespace veltrin
