#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinCore/quality/ModernLossy.h"
#include "VeltrinMedia/image/PixelBuffer.h"
#include "VeltrinWorker/ladders/LadderStage.h"

namespace veltrin {

class JobContext;

// What the ladder takes from the image pipeline.
struct LadderChecks {
    // Whether the full-frame JPEG score can be measured for an image of this size in the time
    // and memory left.
    std::function<bool(int width, int height)> canMeasureGlobalJPEG;
    GlobalJPEGScore globalJPEGScore;
    OutputCheck passesImageQuality;
    // The lossless jpegtran rewrite of the working copy to the given file: true only when it
    // succeeded and decodes to the working copy's pixels.
    std::function<bool(const std::filesystem::path& to)> optimizeJPEG;
    // Renames a JPEG copy to a free name, carrying its record as a lossless rewrite of the
    // working copy along.
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>
        moveJPEG;
};

// Seconds of ladder work per megapixel: JPEG 4.95, WebP 11.7, AVIF 20.7.
double ladderSecondsPerMegapixel(LadderCodec codec);
// The up-front estimate of a whole ladder's seconds for an image of this size.
double ladderWorkSeconds(LadderCodec codec, int width, int height);
// Whether a lossy JPEG copy stays chosen over a lossless rewrite of the source: only when it is
// more than one eleventh smaller.
bool lossyBeatsLossless(std::int64_t lossyBytes, std::int64_t losslessBytes);

// The Balanced-next ladder for a JPEG, WebP or AVIF image that keeps its format. It encodes
// the judged image (upright sRGB, 8-bit RGBA) at rungs of the format's learned rule, learns the
// quality this image needs from three rungs, bisects for the smallest rung that meets it and,
// for JPEG, also holds every copy to the full-frame floor: it refines below the chosen rung,
// lets mozjpeg and cjpegli 4:4:4 compete, and falls back to a lossless rewrite when the source
// was not re-decoded (`decodedPNG` absent). `decodedPNG` is the prepared PNG of a re-decoded
// source (for JPEG, "jpeg-source.ppm" then already holds its pixels).
//
// Answers nothing when the ladder does not apply, before writing anything: a conversion, no
// rule for the format, a pinned judge (or, for JPEG, cjpegli) missing, a side under 8 pixels, a
// pixel not fully opaque, a WebP stored losslessly, a JPEG whose full frame cannot be measured,
// or more estimated work than the time budget leaves; also when the search fails or its chosen
// copy fails the pixel check. Otherwise `written` (the copy lies at `output`) or `kept` with
// the sentence that says why. Rung, refinement, competitor and crop files are removed on every
// way out. From its first rungs on it tells the application how far the job is through the
// scratch folder's progress file (LadderProgress). Throws the errors of staging, of the
// transparency test and of the publishing move.
std::optional<ModernLossy> balancedNext(JobContext& job, ImageFormat format,
                                        const PixelBuffer& judged,
                                        const std::optional<std::filesystem::path>& decodedPNG,
                                        bool grayscale, const std::filesystem::path& output,
                                        const LadderChecks& checks);

}  // namespace veltrin
