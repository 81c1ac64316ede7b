/*
 * Finds a light JPEG by encoding trial copies with cjpeg, decoding them with djpeg and comparing
 * the decoded pixels with a staged PPM of the reference. Large images go through two searches: one
 * on a small mosaic, whose chosen quality and timing seed the second on the whole frame. Both run
 * through searchQuality, which ties the generic probe search to the job's clock and budget. A
 * whole-frame probe must pass the SSIM limits and then a full-frame score, and failing the latter
 * is expressed by dropping the probe's scores. The scratch files are shared by name between steps,
 * so each decode must be scored before the next one starts.
 */
#include "VeltrinWorker/ladders/MozJPEGSearch.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/ladders/LadderStage.h"
#include "VeltrinWorker/tools/AdmittedRuns.h"
#include "VeltrinWorker/tools/JudgeProtocol.h"
#include "VeltrinWorker/tools/PPMFile.h"

namespace veltrin {

namespace {

namespace fs = std::filesystem;
using Scores = JPEGProbeSearch::Scores;

// The search's own scratch files, removed on every way out.
struct SearchFiles {
    explicit SearchFiles(const fs::path& scratch)
        : source(scratch / "jpeg-source.ppm"),
          sample(scratch / "jpeg-sample.ppm"),
          profile(scratch / "jpeg-source.icc"),
          decoded(scratch / "jpeg-decoded.ppm") {}
    // The source pixels are left out here on purpose: the full-frame score reads them during the
    // search and later checks need them after it.
    ~SearchFiles() {
        removeQuietly(sample);
        removeQuietly(decoded);
        removeQuietly(profile);
    }
    // A copy's destructor would remove files the first object still uses, and frameScoring keeps a
    // reference to this object.
    SearchFiles(const SearchFiles&) = delete;
    SearchFiles& operator=(const SearchFiles&) = delete;

    fs::path source, sample, profile, decoded;
};

// An empty file and a failed size query both answer false, so an absent profile simply means that
// no -icc argument is passed.
bool holdsBytes(const fs::path& path) {
    try {
        return fileSize(path) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Decodes `jpeg` to "jpeg-decoded.ppm" with djpeg.
void decodeProbe(const JobContext& job, const SearchFiles& files, const fs::path& jpeg) {
    // With -rgb djpeg writes a three-channel PPM for a grayscale JPEG too, where it would
    // otherwise write a PGM, so one reader serves both kinds.
    const auto ending =
        job.tools().tool("djpeg", {"-rgb", "-outfile", files.decoded.string(), jpeg.string()});
    if (!ending.succeeded())
        throw VeltrinError(FailureKind::internal, "Output image validation failed.");
}

// Scores "jpeg-decoded.ppm" against the reference.
Scores scoredDecode(const SearchFiles& files, std::int64_t width, std::int64_t height,
                    const std::function<Scores(const PixelView& decoded)>& score) {
    // The view only points into `decoded`, so it is valid for the duration of the score call and a
    // scorer must not keep it.
    auto decoded = PPMFile::read(files.decoded, static_cast<int>(width), static_cast<int>(height));
    return score(PixelView::packedRGBA(decoded.pixels(), width, height));
}

// Decodes `jpeg` to "jpeg-decoded.ppm", scores it against the reference and removes it again.
Scores decodedScores(const JobContext& job, const SearchFiles& files, const fs::path& jpeg,
                     std::int64_t width, std::int64_t height,
                     const std::function<Scores(const PixelView& decoded)>& score) {
    decodeProbe(job, files, jpeg);
    auto scores = scoredDecode(files, width, height, score);
    // If decoding or scoring throws, this line is skipped and the SearchFiles destructor removes
    // the file instead.
    removeQuietly(files.decoded);
    return scores;
}

// What one probe encodes and how its decoded copy is scored.
struct ProbeInput {
    fs::path pixels;
    std::int64_t width;
    std::int64_t height;
    std::string outputPrefix;
    // Set for whole-frame probes alone: a sample probe's file is discarded once its quality is
    // known, so a profile in it would serve nothing.
    std::optional<fs::path> profile;
    std::function<Scores(const PixelView& decoded)> score;
};

// Encodes one probe with cjpeg; answers the output file.
fs::path encodedOutput(const JobContext& job, const ProbeInput& input, bool grayscale,
                       int quality) {
    // The prefix keeps the two searches apart: quality 80 gives "mozjpeg-sample-q80.jpg" for the
    // mosaic and "mozjpeg-q80.jpg" for the frame.
    auto output = job.scratch() / (input.outputPrefix + std::to_string(quality) + ".jpg");
    const auto ending = job.tools().tool(
        "cjpeg",
        MozJPEGSearch::cjpegArguments(quality, grayscale, input.profile, output, input.pixels));
    // A failed encode ends the whole search with an error instead of counting as a failed quality,
    // and any partial output goes first.
    if (!ending.succeeded()) {
        removeQuietly(output);
        throw VeltrinError(FailureKind::internal, "JPEG encoding failed.");
    }
    return output;
}

Probe<SSIM::Score> encodedProbe(const JobContext& job, const SearchFiles& files,
                                const ProbeInput& input, bool grayscale, int quality) {
    auto output = encodedOutput(job, input, grayscale, quality);
    auto scores = decodedScores(job, files, output, input.width, input.height, input.score);
    return {quality, scores, fileSize(output), output};
}

// A whole-frame probe: the SSIM scores and the full-frame score of one decode, measured at once
// under the judges' gate (the full-frame score counts only where the SSIM scores meet the limits,
// as when it is asked afterwards). The full-frame score is absent when it could not be measured.
std::pair<Probe<SSIM::Score>, std::optional<double>> judgedFrameProbe(
    const JobContext& job, JPEGFlowState& flow, const SearchFiles& files, const ProbeInput& input,
    const JPEGReference& image, bool grayscale, int quality) {
    auto output = encodedOutput(job, input, grayscale, quality);
    const std::int64_t frame = input.width * input.height;
    Scores scores;
    std::optional<double> global;
    // The decode happens once, before the two measurements start, because both read the same
    // "jpeg-decoded.ppm". It may be removed only after runAdmitted has returned.
    decodeProbe(job, files, output);
    auto gate = judgeRunGate(job);
    // Each entry pairs the memory it will need with its work. For a frame of 4000 × 3000 pixels
    // the SSIM entry asks for 12,000,000 × 8 = 96,000,000 bytes. The two lambdas write to separate
    // variables, which are read only after the call.
    runAdmitted(
        *gate,
        {{frame * MozJPEGSearch::ssimBytesPerPixel,
          [&](int) { scores = scoredDecode(files, input.width, input.height, input.score); }},
         {frame * JudgeProtocol::ssimulacra2BytesPerPixel, [&](int threads) {
              global = globalJPEGScore(job, flow, output, files.source, image, std::nullopt,
                                       threads, files.decoded);
          }}});
    removeQuietly(files.decoded);
    return {{quality, scores, fileSize(output), output}, global};
}

// Scores of the whole frame against "jpeg-source.ppm", read afresh.
std::function<Scores(const PixelView&)> frameScoring(const SearchFiles& files,
                                                     const JPEGReference& image) {
    // Both arguments are captured by reference, so the returned function must not outlive them.
    // Reading the reference on each call means its pixels are held only while scoring, which is
    // what ssimBytesPerPixel counts on.
    return [&files, &image](const PixelView& decoded) {
        auto reference = PPMFile::read(files.source, image.width, image.height);
        return SSIM::scores(PixelView::packedRGBA(reference.pixels(), image.width, image.height),
                            decoded);
    };
}

// The sample stage: the chosen quality, if any, and the expected seconds of a whole-frame probe.
std::pair<std::optional<int>, double> sampledQuality(const JobContext& job,
                                                     const SearchFiles& files,
                                                     const JPEGReference& image,
                                                     std::span<const SSIM::Window> windows,
                                                     bool grayscale) {
    // There must be at least one window, and the first one's side is taken for all of them.
    const std::int64_t side = windows.front().width;
    const std::int64_t mosaicSide = 3 * side;
    auto tiles = MozJPEGSearch::mosaicTiles(side);
    // Running this in its own scope frees the full reference image before the probes begin; only
    // the mosaic stays in memory.
    auto sample = [&] {
        auto reference = PPMFile::read(files.source, image.width, image.height);
        return MozJPEGSearch::mosaic(reference.pixels(), image.width, windows);
    }();
    auto sampleView = PixelView::packedRGBA(sample.pixels(), mosaicSide, mosaicSide);
    PPMFile::write(sample.pixels(), static_cast<int>(mosaicSide), static_cast<int>(mosaicSide),
                   files.sample);
    // The cast comes first so the product is computed in double. For 6144 × 4096 pixels and a side
    // of 1024 the ratio is 25,165,824 / 9,437,184, about 2.67.
    const double ratio = static_cast<double>(image.width) * image.height /
                         static_cast<double>(mosaicSide * mosaicSide);
    ProbeInput input{files.sample,
                     mosaicSide,
                     mosaicSide,
                     "mozjpeg-sample-q",
                     std::nullopt,
                     [&](const PixelView& decoded) {
                         return SSIM::scores(sampleView, decoded,
                                             std::span<const SSIM::Window>(tiles));
                     }};
    // The reserve scales a mosaic probe's seconds up to the whole frame with a factor of 2.5 on
    // top: 2 s at a ratio of 2.67 reserves about 13.3 s. This leaves room for the frame search
    // that follows.
    auto result = searchQuality(
        job, MozJPEGSearch::qualities, std::nullopt,
        [ratio](double seconds) { return seconds * ratio * 2.5; }, [] { return true; },
        [&](int quality) { return encodedProbe(job, files, input, grayscale, quality); });
    // The estimate handed on leaves out the 2.5 margin, so 2 s at a ratio of 2.67 is reported as
    // about 5.3 s.
    const double base = ratio * result.slowest;
    if (!result.chosen)
        return {std::nullopt, base};
    // Only the quality carries over to the frame search, as the chosen file shows the mosaic and
    // not the image.
    removeQuietly(*result.chosen->file);
    return {result.chosen->quality, base};
}

// The system encoder's copy, kept when its SSIM passes.
SearchedJPEG fallback(const JobContext& job, const SearchFiles& files, const JPEGReference& image,
                      const NativeJPEG& nativeJPEG, double encodeSeconds) {
    // The copy is judged by the same SSIM rule as a probe, without the full-frame score. Its own
    // encoding time is not measured; the caller's seconds pass through unchanged.
    auto native = nativeJPEG();
    auto scores =
        decodedScores(job, files, native, image.width, image.height, frameScoring(files, image));
    if (MozJPEGSearch::meets(scores))
        return {native, encodeSeconds};
    removeQuietly(native);
    return {std::nullopt, encodeSeconds};
}

}  // namespace

JPEGProbeSearch::Result searchQuality(const JobContext& job, QualityRange range,
                                      std::optional<int> start, SearchBudget::Reserve reserve,
                                      std::function<bool()> canProbe,
                                      JPEGProbeSearch::Encode encode) {
    // The limit is inclusive: with a budget of 60 s and 45 s gone, a demand of 15 s still fits and
    // 15.1 s does not. canProbe is copied into the closure, and when it refuses, the time is not
    // looked at.
    auto fits = [&job, canProbe](double demand) {
        return canProbe() && demand + job.secondsSinceStart() <= job.timeBudget();
    };
    JPEGProbeSearch search(
        MozJPEGSearch::meets, fits, std::move(reserve), std::move(encode),
        [&job] { return job.secondsSinceStart(); }, removeQuietly);
    auto result = search.search(range, start);
    if (search.stopped())
        job.runState().searchStopped = true;
    return result;
}

SearchedJPEG searchedJPEG(const JobContext& job, JPEGFlowState& flow, const JPEGReference& image,
                          bool grayscale, bool stagedPixels, const NativeJPEG& nativeJPEG) {
    // Created before staging so that its destructor also cleans up when staging throws.
    SearchFiles files(job.scratch());
    if (!stagedPixels)
        stageJPEGSource(job);
    // This has to follow the staging, so that it looks at the profile belonging to the pixels
    // actually used.
    const bool profiled = holdsBytes(files.profile);

    std::optional<int> start;
    double base = 0;
    if (auto windows = SSIM::sampleWindows(image.width, image.height)) {
        auto [chosen, seconds] = sampledQuality(job, files, image, *windows, grayscale);
        // Without a passing mosaic quality the frame search is skipped altogether and the system
        // encoder's copy is the only candidate left.
        if (!chosen)
            return fallback(job, files, image, nativeJPEG, seconds);
        start = chosen;
        base = seconds;
    }

    // Shared by the two lambdas below: encode clears it when the full-frame score is missing, and
    // canProbe then refuses further probes, since another quality would face the same judge.
    bool measurable = true;
    ProbeInput input{files.source,
                     image.width,
                     image.height,
                     "mozjpeg-q",
                     profiled ? std::optional(files.profile) : std::nullopt,
                     frameScoring(files, image)};
    auto encode = [&](int quality) {
        auto [probe, global] = judgedFrameProbe(job, flow, files, input, image, grayscale, quality);
        // A probe that already fails SSIM returns before its full-frame score is looked at, so it
        // can neither set the disclosure nor end the search.
        if (!MozJPEGSearch::meets(probe.score))
            return probe;
        if (!global) {
            measurable = false;
            flow.qualityDisclosure = unmeasuredDisclosure(job);
            // meets() requires scores to be present, so clearing them makes the search treat this
            // probe as failed although its SSIM passed.
            probe.score.reset();
        } else if (!JPEGGlobalQuality::accepts(global)) {
            flow.qualityDisclosure = std::string(JPEGGlobalQuality::rejected);
            // Cleared for the same reason, but `measurable` stays true, so the search may go on to
            // other qualities.
            probe.score.reset();
        }
        return probe;
    };
    auto result = searchQuality(
        job, MozJPEGSearch::qualities, start, [](double seconds) { return seconds; },
        [&measurable] { return measurable; }, encode);
    // The larger of estimate and measurement wins: a base of 5.3 s and a slowest frame probe of 4
    // s give 5.3 s.
    const double encodeSeconds = std::max(base, result.slowest);
    if (result.chosen)
        return {result.chosen->file, encodeSeconds};
    if (!measurable)
        return {std::nullopt, encodeSeconds};
    return fallback(job, files, image, nativeJPEG, encodeSeconds);
}

namespace MozJPEGSearch {

// The check for emptiness matters because all_of is true for an empty range. Both limits are
// inclusive: an error of 0.12 with worst regions of 0.95 passes, while one window at 0.94 fails
// the whole copy.
bool meets(const JPEGProbeSearch::Scores& scores) {
    return scores && !scores->empty() &&
           std::all_of(scores->begin(), scores->end(), [](const SSIM::Score& score) {
               return score.lowFrequencyError <= mostLowFrequencyError &&
                      score.worstRegions >= leastWorstRegions;
           });
}

// A colour image gets "-sample 1x1", which keeps chroma at full resolution; a grayscale one has no
// chroma to sample. The input path goes last because cjpeg takes it as its positional argument.
std::vector<std::string> cjpegArguments(int quality, bool grayscale,
                                        const std::optional<fs::path>& profile,
                                        const fs::path& output, const fs::path& input) {
    std::vector<std::string> arguments{"-quality", std::to_string(quality)};
    if (grayscale)
        arguments.push_back("-grayscale");
    else
        arguments.insert(arguments.end(), {"-sample", "1x1"});
    arguments.insert(arguments.end(), {"-tune-hvs-psnr", "-quant-table", "0", "-noovershoot"});
    if (profile)
        arguments.insert(arguments.end(), {"-icc", profile->string()});
    arguments.insert(arguments.end(), {"-outfile", output.string(), input.string()});
    return arguments;
}

// The windows must be non-empty, equal in side and fully inside the image, since the row copies
// are not bounds-checked.
MappedPixels mosaic(std::span<const std::uint8_t> rgba, std::int64_t width,
                    std::span<const SSIM::Window> windows) {
    const std::int64_t side = windows.front().width;
    const std::size_t tileRow = static_cast<std::size_t>(side) * 4;
    MappedPixels tiles(9 * tileRow * static_cast<std::size_t>(side));
    auto bytes = tiles.bytes();
    auto placed = mosaicTiles(side);
    // Stops at the shorter list: windows beyond the ninth are ignored, and with fewer than nine
    // the remaining tiles are not written.
    for (std::size_t i = 0; i < windows.size() && i < placed.size(); ++i) {
        const auto& window = windows[i];
        for (std::int64_t row = 0; row < side; ++row) {
            auto from = static_cast<std::size_t>(((window.y + row) * width + window.x) * 4);
            // The mosaic is 3 × side pixels wide. For side 1024 and i = 5 the tile starts at x
            // 2048, y 1024, so its first row goes to byte (1024 × 3072 + 2048) × 4 = 12,591,104.
            auto to = static_cast<std::size_t>(((placed[i].y + row) * 3 * side + placed[i].x) * 4);
            std::memcpy(bytes.data() + to, rgba.data() + from, tileRow);
        }
    }
    return tiles;
}

// Tiles run row by row, so with side 1024 index 5 lies at x 2048, y 1024. mosaic() pairs windows
// with tiles by index, and the sample scoring uses the same list, so the order must stay the same
// for both.
std::vector<SSIM::Window> mosaicTiles(std::int64_t side) {
    std::vector<SSIM::Window> tiles;
    for (std::int64_t i = 0; i < 9; ++i)
        tiles.push_back({side * (i % 3), side * (i / 3), side, side});
    return tiles;
}

}  // namespace MozJPEGSearch

}  // namespace veltrin
