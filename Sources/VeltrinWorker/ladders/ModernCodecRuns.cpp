/*
 * Makes the AVIF or WebP copy of a job's image by running avifenc, avifdec and cwebp, and lets a
 * new encode out only after reopening it and comparing it with the reference. Both formats hand
 * modernLossy an encoder closure to search the qualities with, then check the winner's type, size,
 * transparency and pixels. WebP can fall back on a lossless encode or let one compete; AVIF falls
 * back on the source's own bytes or on keeping the original. Intermediate files have fixed names
 * in the job's scratch folder, so two such runs of one job must not overlap.
 */
#include "VeltrinWorker/ladders/ModernCodecRuns.h"
#include "VeltrinWorker/tools/ThreadArguments.h"

#include <string>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/DecodeDeadline.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/image/AlphaPlane.h"
#include "VeltrinWorker/image/ImageQuality.h"
#include "VeltrinWorker/image/PixelStorage.h"
#include "VeltrinWorker/image/SRGBNormalization.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/ladders/ModernLossySearch.h"

namespace veltrin {

namespace fs = std::filesystem;
using ModernQualitySearch::Codec;

namespace {

const char* const webpType = "org.webmproject.webp";
const char* const webpTransparencyChanged = "WebP encoding changed transparency.";

// Seconds per megapixel of the AVIF run on an idle 8-core x86_64 machine, from photograph
// mosaics of 6, 12 and 40 megapixels: one probe is about 3 s (avifenc at "-s 4 -j 2" took
// 2.17-2.27 s, avifdec's decode of the candidate 0.2 processor-seconds and the judge 0.6
// processor-seconds over its crops, which run beside each other); decoding an AVIF source,
// normalising it and cutting the reference crops first add about 0.5 s.
constexpr double avifProbeSecondsPerMegapixel = 3.0;
constexpr double avifSourceSecondsPerMegapixel = 0.5;

// Runs an encoder into `output`; a non-zero exit, or a zero exit that leaves no bytes, throws
// `failure`. A run still going 10 s past the budget, well before the application's own limit,
// is stopped and stops the job as its budget does (DecodeDeadline::Stopped).
void encodeWith(const JobContext& job, const std::string& program,
                const std::vector<std::string>& arguments, const fs::path& output,
                const std::string& failure) {
    const auto ending = job.tools().tool(program, arguments, {.until = job.budgetEnd(-10)});
    // Tested before the exit status, so that a run the runner ended stops the job instead of being
    // reported as the encoder's refusal.
    if (ending.killedByRunner())
        throw DecodeDeadline::Stopped{};
    if (!ending.succeeded())
        throw VeltrinError(FailureKind::refusal, failure);
    std::error_code error;
    // A missing file is reported through `error` rather than thrown, so an encoder that exits with
    // zero but writes nothing ends in the same refusal as one that leaves an empty file.
    if (fs::file_size(output, error) == 0 || error)
        throw VeltrinError(FailureKind::refusal, failure);
}

// The closure keeps its own copy of the path but only a reference to the job, which must outlive
// it.
ModernEncoder avifenc(const JobContext& job, const fs::path& png) {
    return [&job, png](int quality, const fs::path& output) {
        std::error_code ignored;
        // avifenc runs with "--no-overwrite", so a file left here by an earlier attempt would
        // block the new one.
        fs::remove(output, ignored);
        encodeWith(job, "avifenc",
                   withOptions(avifencThreads(job.cores()),
                               {"--no-overwrite", "-q", std::to_string(quality), "-s", "4", "-y",
                                "420", "--qalpha", "100", "--cicp", "1/13/6", "-a", "color:tune=iq",
                                png.string(), output.string()}),
                   output, Refusals::encodeFailed("AVIF"));
    };
}

// Only the colour is lossy at `quality`: "-alpha_q 100" keeps the alpha plane lossless, which the
// transparency check in checkedWebP depends on.
ModernEncoder lossyCWebP(const JobContext& job, const fs::path& png) {
    return [&job, png](int quality, const fs::path& output) {
        encodeWith(
            job, "cwebp",
            withOptions(cwebpThreads(job.cores()),
                        {"-m", "6", "-q", std::to_string(quality), "-af", "-sharp_yuv", "-alpha_q",
                         "100", "-metadata", "icc", png.string(), "-o", output.string()}),
            output, Refusals::encodeFailed("WebP"));
    };
}

// "-exact" keeps the colour values under fully transparent pixels, which cwebp may otherwise alter
// to compress better.
void losslessCWebP(const JobContext& job, const fs::path& png, const fs::path& output) {
    encodeWith(job, "cwebp",
               withOptions(cwebpThreads(job.cores()),
                           {"-lossless", "-exact", "-m", "6", "-alpha_q", "100", "-metadata", "icc",
                            png.string(), "-o", output.string()}),
               output, Refusals::encodeFailed("WebP"));
}

// The copy at `file` decodes to the reference's type and size with its transparency; the
// pixel check's sentence, if it fails.
std::optional<std::string> checkedWebP(const fs::path& file, const DecodedImage& reference) {
    const auto copy = validatedImage(file, webpType, reference);
    // Changed transparency throws instead of returning a sentence, so webpRun makes no lossless
    // retry for it; only a failed pixel check leads there.
    if (!alphaMatches(reference, copy))
        throw VeltrinError(FailureKind::internal, webpTransparencyChanged);
    // An empty result is a pass; callers treat a value as the failure.
    return imageQuality(copy, raster(reference), false);
}

// The lossless WebP at `to`, unless a passing lossy copy already there is no larger.
ModernLossy losslessWebP(const JobContext& job, const fs::path& png, const DecodedImage& reference,
                         const fs::path& to, bool lossyAtTo) {
    // Encoded beside `to`, not over it, so that a passing lossy copy survives until the two sizes
    // are compared.
    const auto lossless = job.scratch() / "lossless.webp";
    losslessCWebP(job, png, lossless);
    // Nothing is left to fall back on here, so the failure throws even when a passing lossy copy
    // is at `to`; encodeWebP then removes that copy too.
    if (auto failure = checkedWebP(lossless, reference))
        throw VeltrinError(FailureKind::internal, *failure);
    // A tie goes to the lossy copy: at 500,000 bytes each `to` stays, at 499,999 the lossless file
    // replaces it. With `lossyAtTo` false, whatever is at `to` is replaced without comparing
    // sizes.
    if (lossyAtTo && fileSize(lossless) >= fileSize(to)) {
        fs::remove(lossless);
        return ModernLossy::written();
    }
    std::error_code ignored;
    fs::remove(to, ignored);
    fs::rename(lossless, to);
    return ModernLossy::written();
}

ModernLossy webpRun(const JobContext& job, const fs::path& png, const DecodedImage& reference,
                    const fs::path& to) {
    auto result = modernLossy(job, Codec::webp, png, reference.width(), reference.height(), to,
                              std::nullopt, lossyCWebP(job, png));
    const bool losslessSource = storesPixelsLosslessly(job.input());
    // For a source whose pixels are not stored losslessly, the search's decision to keep the
    // original stands, with its sentence.
    if (!result.isWritten())
        return losslessSource ? losslessWebP(job, png, reference, to, false) : result;
    // A value means the lossy copy failed the pixel check, so its size must not count against the
    // lossless one: hence `false`.
    if (checkedWebP(to, reference))
        return losslessWebP(job, png, reference, to, false);
    if (losslessSource)
        return losslessWebP(job, png, reference, to, true);
    return result;
}

}  // namespace

// The cost grows linearly with the area. A 4000 × 3000 reference has 12 megapixels: 36 s from a
// ready PNG, 42 s when an AVIF source is decoded first. Started at 5 s with a budget of 41 s, the
// first just fits (41 <= 41) and the second does not (47).
bool avifRunFits(double elapsed, double budget, std::int64_t width, std::int64_t height,
                 bool decodesSource) {
    const double perMegapixel =
        avifProbeSecondsPerMegapixel + (decodesSource ? avifSourceSecondsPerMegapixel : 0);
    return elapsed + perMegapixel * static_cast<double>(width * height) / 1e6 <= budget;
}

AVIFCandidate encodeAVIFFromNormalizedPNG(const JobContext& job, const fs::path& png,
                                          const DecodedImage& reference) {
    // Asked again although encodeAVIF has asked already, because decoding and normalising have
    // since used up time. The PNG is ready by now, hence `false`.
    if (!avifRunFits(job.secondsSinceStart(), job.timeBudget(), reference.width(),
                     reference.height(), false))
        return AVIFCandidate::outsideRule(ModernLossySearch::timeRanOut(job, Codec::avif));
    const auto candidate = job.scratch() / "avif-candidate.avif";
    const auto result = modernLossy(job, Codec::avif, png, reference.width(), reference.height(),
                                    candidate, std::nullopt, avifenc(job, png));
    if (!result.isWritten())
        return AVIFCandidate::outsideRule(result.sentence());
    const auto copy = validatedImage(candidate, "public.avif", reference);
    if (!alphaMatches(reference, copy))
        return AVIFCandidate::refused("AVIF encoding changed transparency.");
    if (auto failure = imageQuality(copy, raster(reference), false))
        return AVIFCandidate::refused(*failure);
    // Strictly smaller: a candidate of exactly the source's size counts as noSmaller.
    if (fileSize(candidate) < fileSize(job.input()))
        return AVIFCandidate::accepted(candidate);
    return AVIFCandidate::noSmaller();
}

ModernLossy encodeAVIF(const JobContext& job, const DecodedImage& original,
                       const std::optional<fs::path>& prepared, const fs::path& to) {
    // Without a prepared PNG the source still has to be decoded, so the estimate includes that
    // cost.
    if (!avifRunFits(job.secondsSinceStart(), job.timeBudget(), original.width(), original.height(),
                     !prepared))
        return ModernLossy::kept(ModernLossySearch::timeRanOut(job, Codec::avif));
    auto png = prepared;
    if (!png) {
        const auto faithful = job.scratch() / "avif-faithful.png";
        if (!job.tools()
                 .tool("avifdec", {"--depth", "8", job.input().string(), faithful.string()})
                 .succeeded())
            throw VeltrinError(FailureKind::damaged, Refusals::damaged("AVIF"));
        // The decode must match `original` in type and size before its pixels and ICC profile are
        // used for the sRGB PNG that the search encodes from.
        const auto decoded = validatedImage(faithful, "public.png", original);
        png = job.scratch() / "avif-decoded.png";
        normalizedSRGBPNG(decoded.pixels, decoded.properties.iccProfile, *png);
    }
    const auto candidate = encodeAVIFFromNormalizedPNG(job, *png, original);
    switch (candidate.kind) {
        case AVIFCandidate::Kind::accepted:
            fs::copy_file(candidate.file, to, fs::copy_options::overwrite_existing);
            return ModernLossy::written();
        case AVIFCandidate::Kind::outsideRule:
            return ModernLossy::kept(candidate.sentence);
        // Both cases end alike; the sentence of a refused candidate is not passed on.
        case AVIFCandidate::Kind::refused:
        case AVIFCandidate::Kind::noSmaller:
            break;
    }
    if (prepared)
        return ModernLossy::kept();
    fs::copy_file(job.input(), to, fs::copy_options::overwrite_existing);
    return ModernLossy::written();
}

ModernLossy encodeWebP(const JobContext& job, const fs::path& png, const DecodedImage& reference,
                       const fs::path& to) {
    // Catching everything covers the DecodeDeadline::Stopped of an encoder ended by the runner as
    // well as ordinary errors. The removals report into `ignored`, so a failing cleanup cannot
    // replace the exception being rethrown.
    try {
        return webpRun(job, png, reference, to);
    } catch (...) {
        // A failed run hands back no copy, not even a lossy one that passed on its own.
        std::error_code ignored;
        fs::remove(to, ignored);
        fs::remove(job.scratch() / "lossless.webp", ignored);
        throw;
    }
}

}  // namespace veltrin
