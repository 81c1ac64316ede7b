#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "VeltrinCore/quality/ProbeSearch.h"
#include "VeltrinCore/quality/QualityRange.h"
#include "VeltrinCore/quality/SSIM.h"
#include "VeltrinWorker/image/MappedPixels.h"
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"

namespace veltrin {

class JobContext;

using JPEGProbeSearch = ProbeSearch<SSIM::Score>;

// The lightest mozjpeg copy found, or none, with the seconds one whole-frame probe (encode,
// decode and scoring) took or is expected to take.
struct SearchedJPEG {
    std::optional<std::filesystem::path> file;
    double encodeSeconds = 0;
};

// Writes the system encoder's copy of the reference image as "native.jpg" in the scratch folder
// and answers its path; throws the encoder's sentence.
using NativeJPEG = std::function<std::filesystem::path()>;

// Searches qualities 60…97 of mozjpeg's cjpeg for the lightest copy whose decoded pixels keep
// the reference's structure on every SSIM window and whose full-frame score passes the pinned
// judge. Images above 3072 × 3072 pixels are first searched on a mosaic of nine windows, and the
// whole frame is then searched from the mosaic's choice. When no quality passes (and the judge
// could measure), the system encoder's copy is kept if its SSIM passes.
//
// The reference pixels are "jpeg-source.ppm" in the scratch folder: staged by the caller when
// `stagedPixels` (with its profile, if any, in "jpeg-source.icc"), else the working copy's own
// decode (stageJPEGSource). "jpeg-source.ppm" stays for later checks; "jpeg-source.icc",
// "jpeg-sample.ppm" and "jpeg-decoded.ppm" are removed on every way out, and every probe file but
// the result. Sets runState().searchStopped when time cut a search short, and the flow's
// qualityDisclosure when the full-frame judge refused or could not measure a probe (never clears
// it). Throws
// VeltrinError: the damaged-JPEG refusal when the working copy does not decode, "JPEG encoding
// failed.", "Output image validation failed.", a missing tool's lookup sentence, the PPM reader's
// and writer's errors, or the system encoder's.
SearchedJPEG searchedJPEG(const JobContext& job, JPEGFlowState& flow, const JPEGReference& image,
                          bool grayscale, bool stagedPixels, const NativeJPEG& nativeJPEG);

// One probe search over `range` from `start`, with the SSIM rule as its test and the job's time
// budget as its limit; `canProbe` may refuse further probes. Sets runState().searchStopped when
// the search stopped for time. Answers the chosen probe and the slowest probe's seconds.
JPEGProbeSearch::Result searchQuality(const JobContext& job, QualityRange range,
                                      std::optional<int> start, SearchBudget::Reserve reserve,
                                      std::function<bool()> canProbe,
                                      JPEGProbeSearch::Encode encode);

namespace MozJPEGSearch {

inline constexpr QualityRange qualities{60, 97};
inline constexpr double mostLowFrequencyError = 0.12;
inline constexpr double leastWorstRegions = 0.95;
// What scoring a whole-frame probe in the worker holds: the decoded copy and the reference read
// again, 8-bit RGBA each.
inline constexpr std::int64_t ssimBytesPerPixel = 8;

// Scores present, not empty, and every one within both SSIM limits (the mean is not consulted).
bool meets(const JPEGProbeSearch::Scores& scores);

// cjpeg's arguments for one probe; `profile` is embedded when given.
std::vector<std::string> cjpegArguments(int quality, bool grayscale,
                                        const std::optional<std::filesystem::path>& profile,
                                        const std::filesystem::path& output,
                                        const std::filesystem::path& input);

// The nine windows (all of one side R) of the RGBA image `rgba`, `width` pixels wide, copied as
// tiles of a 3R × 3R RGBA mosaic: window i at column i mod 3, row i div 3. Throws "Could not
// allocate the image buffer." when the mosaic cannot be held.
MappedPixels mosaic(std::span<const std::uint8_t> rgba, std::int64_t width,
                    std::span<const SSIM::Window> windows);

// The nine tiles of a mosaic of windows of side `side`, in the windows' order.
std::vector<SSIM::Window> mosaicTiles(std::int64_t side);

}  // namespace MozJPEGSearch

}  // namespace veltrin
