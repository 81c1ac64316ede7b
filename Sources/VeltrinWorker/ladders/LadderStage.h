#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/quality/BalancedNext.h"
#include "VeltrinCore/quality/SSIM.h"
#include "VeltrinMedia/image/PixelBuffer.h"
#include "VeltrinWorker/tools/WeightedGate.h"

namespace veltrin {

class JobContext;

// The building blocks every quality ladder shares: the reference staged once per job, one rung
// encoded at a quality, one rung judged by both pinned judges. Everything lives in the job's
// scratch folder; the caller writes the reference crops ("judge-reference-<i>.ppm") after
// staging and before the first judgement, and deletes the rung files it no longer needs.

// The codecs that have a ladder; raw values "jpeg", "webp", "avif".
enum class LadderCodec { jpeg, webp, avif };
std::string_view rawValue(LadderCodec codec);
std::optional<LadderCodec> ladderCodecFromRawValue(std::string_view raw);
std::optional<LadderCodec> ladderCodec(ImageFormat format);

// One staged reference.
struct LadderStage {
    LadderCodec codec = LadderCodec::jpeg;
    // What every rung is encoded from and judged against: a PPM for JPEG, a PNG otherwise.
    std::filesystem::path pixels;
    // JPEG only: an 8-bit PGM of the reference when the source is gray.
    std::optional<std::filesystem::path> gray;
    // JPEG only: the source's embedded ICC profile, when it has one.
    std::optional<std::filesystem::path> profile;
    int width = 0;
    int height = 0;
    std::vector<SSIM::Window> crops;
    // JPEG only: the judged image, for the full-frame score. Not owned: it must outlive the
    // stage.
    const PixelBuffer* referenceImage = nullptr;
};

using LadderDeadline = std::optional<Clock::TimePoint>;

// The full-frame ssimulacra2 score of a JPEG candidate, given with its pixels as `djpeg -rgb`
// decoded them (a binary PPM the measure reads and leaves), against the staged reference pixels
// and the judged image, the judge running on `threads` threads, or nothing when it cannot be
// measured in time or within memory; never throws. The image pipeline measures it.
using GlobalJPEGScore = std::function<std::optional<double>(
    const std::filesystem::path& candidate, const std::filesystem::path& decoded,
    const std::filesystem::path& referencePixels, const PixelBuffer& referenceImage,
    LadderDeadline until, int threads)>;

// Whether an encoded copy, drawn as a comparison raster, stays within the pixel limits against
// `judged`. A copy that does not reopen as the type identifier `type` at the size of `judged`
// throws "Output image validation failed." (or what reopening throws). The image pipeline
// checks it.
using OutputCheck = std::function<bool(const std::filesystem::path& copy, const std::string& type,
                                       const PixelBuffer& judged)>;

// The two pinned judges, and the full-frame JPEG measure.
struct LadderJudges {
    std::filesystem::path butteraugli;
    std::filesystem::path ssimulacra2;
    GlobalJPEGScore globalJPEGScore;
};

// The same judges, with the full-frame measure taking turns under `turn`: its files have fixed
// names, so rungs judged at once must not measure the full frame at the same time. `judges` and
// `turn` must outlive the result.
LadderJudges takingTurns(const LadderJudges& judges, std::mutex& turn);

// A rung's scores; each is absent when it could not be measured.
struct RungScores {
    std::optional<double> butteraugli;  // the worst distance over the crops
    std::optional<double> ssimulacra2;  // the crops' scores weighted by their areas
    std::optional<double> global;       // JPEG only: the full-frame score
};

// A rung of `bytes` as a search weighs it: an absent distance as infinitely far, an absent score
// as infinitely low, so that neither meets a target.
BalancedNext::Measured measuredRung(const RungScores& scores, std::int64_t bytes);

// Stages the reference of `judged` (upright sRGB, 8-bit RGBA) for a ladder of `codec`.
// `decodedPNG` is the prepared PNG when source preparation re-decoded the source: then it is
// the WebP or AVIF reference as it stands, and for JPEG "jpeg-source.ppm" (and any
// "jpeg-source.icc") already hold the staged pixels. Otherwise the working copy is decoded with
// djpeg, dwebp or avifdec; a failing decoder throws the damaged-file sentence of the format.
LadderStage stageLadder(const JobContext& job, LadderCodec codec, const PixelBuffer& judged,
                        const std::optional<std::filesystem::path>& decodedPNG, bool grayscale);

// The working copy's own decode as the JPEG reference: `djpeg -rgb` pixels in "jpeg-source.ppm"
// and the embedded profile in "jpeg-source.icc" (an empty file when there is none). The job's
// intact check leaves both, so djpeg runs only when one is missing. Throws the damaged-JPEG
// sentence when djpeg fails.
void stageJPEGSource(const JobContext& job);

// Encodes one rung at `quality` to `output` (removed first): cjpegli 4:2:0, cwebp or avifenc,
// on `threads` threads (the job's cores when 0).
// Throws "Required codec cjpegli is unavailable." without a jpegli encoder, and the
// encode-failed sentence of the format when the encoder fails.
void encodeRung(const JobContext& job, const LadderStage& stage, int quality,
                const std::filesystem::path& output, int threads = 0);
// The same JPEG encode with full-resolution (4:4:4) chroma.
void encodeJPEGli444(const JobContext& job, const LadderStage& stage, int quality,
                     const std::filesystem::path& output);

// How one judgement shares the job with others running at the same time: `tag` sets its
// transient files apart ("judge-decoded<tag>.ppm", "judge-candidate<tag>-<i>.ppm", …, removed
// when it ends), and `gate`, when given, admits its judge runs together with theirs.
struct RungJudging {
    std::string tag{};
    WeightedGate* gate = nullptr;
    // Whether the full-frame score is worth its judge run once the crops are judged; always
    // when empty. A search asks for it only where the crops meet its target: elsewhere the
    // score cannot change what the search chooses.
    std::function<bool(const RungScores& crops)> fullFrameWhen{};
    // Leaves the decoded candidate (decodedCandidate) for the caller, who then removes it, to
    // measure the full frame later.
    bool keepDecoded = false;
};

// The file judgeRung decodes a candidate of `codec` into under `tag`:
// "judge-decoded<tag>.ppm", or ".png" for AVIF.
std::filesystem::path decodedCandidate(const JobContext& job, LadderCodec codec,
                                       const std::string& tag);

// The memory an encoder is expected to hold for a rung of `stage`, for the gate.
std::int64_t encoderBytes(const LadderStage& stage);
// The threads a rung's encoder asks the gate for, its `share` of the cores at most: cjpegli
// computes on one, cwebp on two at most, avifenc on as many as it is given.
int encoderThreads(const LadderStage& stage, int share);

// Decodes the rung once with its codec's decoder, cuts it into the stage's crops and runs both
// judges on every crop at once as the gate admits them, then the full-frame measure on the same
// decode, alone, where `sharing` wants it; every tool run ends at `until`. A failing decoder throws
// "Output image validation failed."; a failing judge leaves its measure absent (a failing
// ssimulacra2 also the full-frame score, which is then not measured). The decoded file and the
// reports are removed on every way out.
RungScores judgeRung(const JobContext& job, const LadderStage& stage,
                     const std::filesystem::path& candidate, const LadderJudges& judges,
                     LadderDeadline until = std::nullopt, const RungJudging& sharing = {});

// Records in `budget` a probe that began at `start` on `clock`; the first probe's duration
// becomes the reserve kept for the work after the search.
void recordProbe(SearchBudget& budget, const Clock& clock, Clock::TimePoint start);
// The same for a probe that took `seconds`.
void recordProbeSeconds(SearchBudget& budget, double seconds);

}  // namespace veltrin
