#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "VeltrinCore/quality/ModernLossy.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinMedia/image/DecodedImage.h"

namespace veltrin {

class JobContext;

// Writes a candidate encoded at `quality` to `file`; throws when it cannot.
using ModernEncoder = std::function<void(int quality, const std::filesystem::path& file)>;

// The whole-image ssimulacra2 score of a JPEG candidate against the staged reference pixels
// ("jpeg-source.ppm" in the scratch folder) and the reference image; nothing when it cannot be
// measured in time or within memory. Never throws.
using FullFrameScore = std::function<std::optional<double>(
    const std::filesystem::path& candidate, const std::filesystem::path& referencePixels,
    const DecodedImage& reference)>;

// What a conversion to JPEG adds to the search: the reference of the full-frame check.
struct FullFrameJPEGCheck {
    const DecodedImage& image;
    FullFrameScore score;
};

// What the search takes from its job besides files: the judge, the clock and the budget.
struct ModernLossyEnvironment {
    std::optional<std::filesystem::path> judge;  // the pinned butteraugli_main
    std::function<double()> elapsedSeconds;      // since the job started
    double timeBudget;                           // seconds

    static ModernLossyEnvironment of(const JobContext& job);
};

// Searches the codec's quality range for the smallest candidate whose worst butteraugli
// distance over the judge crops of `png` (`width` × `height` pixels) stays within the codec's
// threshold and moves it to `to`; a JPEG candidate must also score at least 85 on the full
// frame. Candidates are "<codec>-q<Q>.<codec>" in the scratch folder. Without a judge the
// codec's unjudged quality is encoded straight to `to`. A reference under 8 pixels on a side
// is kept with ModernQualitySearch::tooSmallToCheck(). A kept result carries why: the time ran
// out, no candidate stayed within the limit, or (JPEG) the full-frame check. Errors of the
// encoder, the judge protocol and the final move are thrown. Whatever the outcome, once the
// reference crops are written no candidate file and no judge crop is left in the scratch folder.
ModernLossy modernLossy(const JobContext& job, ModernQualitySearch::Codec codec,
                        const std::filesystem::path& png, int width, int height,
                        const std::filesystem::path& to,
                        const std::optional<FullFrameJPEGCheck>& jpegReference,
                        const ModernEncoder& encode);

// The same with the judge, clock and budget given.
ModernLossy modernLossy(const ModernLossyEnvironment& environment, const JobContext& job,
                        ModernQualitySearch::Codec codec, const std::filesystem::path& png,
                        int width, int height, const std::filesystem::path& to,
                        const std::optional<FullFrameJPEGCheck>& jpegReference,
                        const ModernEncoder& encode);

namespace ModernLossySearch {

// "<codec>-q<quality>.<codec>".
std::string candidateFileName(ModernQualitySearch::Codec codec, int quality);
// "WebP", "AVIF" or "JPEG".
std::string_view name(ModernQualitySearch::Codec codec);
// The sentence of a search that ran out of time before a copy met the limit ("… before an
// AVIF copy met …"), with `job`'s run marked as stopped by time (RunState::stoppedByTime).
std::string timeRanOut(const JobContext& job, ModernQualitySearch::Codec codec);

}  // namespace ModernLossySearch

}  // namespace veltrin
