#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "VeltrinCore/quality/ModernLossy.h"
#include "VeltrinMedia/image/DecodedImage.h"

namespace veltrin {

class JobContext;

// What the AVIF search from a normalised PNG yields.
class AVIFCandidate {
  public:
    enum class Kind {
        accepted,     // valid, same transparency, passes the pixel check, smaller than the source
        refused,      // failed a check; the sentence says which
        outsideRule,  // the search kept the original; its sentence, if any
        noSmaller,    // valid, but not smaller than the source file
    };

    static AVIFCandidate accepted(std::filesystem::path file) {
        return {Kind::accepted, std::move(file), std::nullopt};
    }
    static AVIFCandidate refused(std::string sentence) {
        return {Kind::refused, {}, std::move(sentence)};
    }
    static AVIFCandidate outsideRule(std::optional<std::string> sentence) {
        return {Kind::outsideRule, {}, std::move(sentence)};
    }
    static AVIFCandidate noSmaller() { return {Kind::noSmaller, {}, std::nullopt}; }

    Kind kind;
    std::filesystem::path file;           // the accepted candidate
    std::optional<std::string> sentence;  // why it was refused or the original kept

    bool operator==(const AVIFCandidate&) const = default;
};

// Whether an AVIF run over a `width` × `height` reference is expected to end within `budget`
// seconds when it starts `elapsed` seconds into the job, on an idle machine, from its measured
// cost per megapixel; with `decodesSource` it decodes an AVIF source first. A run that cannot
// is not started: one avifenc probe of a large image alone runs past the budget.
bool avifRunFits(double elapsed, double budget, std::int64_t width, std::int64_t height,
                 bool decodesSource);

// The AVIF copy of an AVIF job. Without a prepared PNG the working copy (an AVIF) is decoded
// by avifdec into "avif-faithful.png" and normalised to sRGB in "avif-decoded.png". An accepted
// candidate is copied to `to`; when none is acceptable or smaller, an AVIF source's own bytes
// are copied to `to` (a prepared source is kept without a sentence); a search that kept the
// original says why, and so does a run that would not end within the budget (see avifRunFits),
// which decodes nothing. Throws Refusals::damaged("AVIF") when avifdec fails,
// Refusals::encodeFailed("AVIF") when avifenc does, DecodeDeadline::Stopped when an encoder is
// stopped 10 s past the budget, and the checks' and file system's errors.
ModernLossy encodeAVIF(const JobContext& job, const DecodedImage& original,
                       const std::optional<std::filesystem::path>& prepared,
                       const std::filesystem::path& to);

// Searches AVIF qualities for a copy of the sRGB PNG into "avif-candidate.avif" and checks the
// chosen copy against `reference`: its type and size, its transparency, the pixel check, and
// that it is strictly smaller than the working copy. A search that would not end within the
// budget is not started: outsideRule with the time sentence.
AVIFCandidate encodeAVIFFromNormalizedPNG(const JobContext& job, const std::filesystem::path& png,
                                          const DecodedImage& reference);

// The WebP copy of `png` at `to`, checked against `reference`. When the lossy copy fails the
// pixel check, or the search kept the original of a source that stores its pixels losslessly,
// a lossless WebP is made instead; for such a source a passing lossy copy competes with the
// lossless one, which wins only when strictly smaller. Throws "WebP encoding changed
// transparency.", the lossless copy's pixel-check sentence, Refusals::encodeFailed("WebP") and
// the validation and file system errors; after a throw nothing of this run is left at `to`
// or in "lossless.webp".
ModernLossy encodeWebP(const JobContext& job, const std::filesystem::path& png,
                       const DecodedImage& reference, const std::filesystem::path& to);

}  // namespace veltrin
