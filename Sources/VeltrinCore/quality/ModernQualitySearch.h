#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VeltrinCore/quality/QualityRange.h"

// Rules shared by the worker's lossy quality searches: per-codec settings, the memoised
// bisection over quality settings, the crops the perceptual judge sees, and the code digest by
// which the worker recognises its pinned outside tools.
namespace veltrin::ModernQualitySearch {

enum class Codec { webp, avif, jpeg };

// The raw values "webp", "avif" and "jpeg"; any other text makes no codec.
std::string_view rawValue(Codec codec);
std::optional<Codec> codecFromRawValue(std::string_view raw);

// Largest butteraugli distance a candidate may have: 1.5 (WebP, AVIF), 2.0 (JPEG).
double threshold(Codec codec);
// Qualities searched: WebP 80…97, AVIF 60…90, JPEG 60…97.
QualityRange balancedRange(Codec codec);
// Quality probed first: WebP 94, AVIF 85, JPEG 88.
int firstProbe(Codec codec);
// The one quality used when no judge is available: WebP 85, AVIF 70, JPEG 88.
int unjudgedQuality(Codec codec);

// One probe: a quality, the size of its candidate, and the judge's distance from the source
// (absent when the candidate could not be judged).
struct Visit {
    int quality;
    std::int64_t bytes;
    std::optional<double> distance;

    bool meets(double threshold) const { return distance && *distance <= threshold; }
    bool operator==(const Visit&) const = default;
};

struct Outcome {
    std::optional<Visit> chosen;  // the lightest passing visit
    std::vector<Visit> visited;   // in the order probed
    bool stopped;                 // a probe was declined, or the arguments were invalid
    bool operator==(const Outcome&) const = default;
};

// Answers no visit to decline a probe (the caller's time ran out); may throw.
using Probe = std::function<std::optional<Visit>(int quality)>;
// The caller's own condition on a quality whose visit is within the threshold.
using Qualifies = std::function<bool(int quality)>;

// Visits the start, then bisects for the lowest passing quality on the side where it lies
// (above the start first when it fails, then below when nothing passed above), never probing a
// quality twice, and chooses the lightest passing visit (the lower quality at equal size). A
// start outside the range or a negative, infinite or NaN threshold gives an empty, stopped
// outcome without probing. A failing probe propagates and no outcome is returned.
Outcome run(QualityRange range, int startingAt, double threshold, const Qualifies& qualifies,
            const Probe& probe);
// The same with the codec's range, first probe and threshold.
Outcome run(Codec codec, const Qualifies& qualifies, const Probe& probe);

// Images whose shorter side is below this many pixels are not judged.
inline constexpr int smallestJudgedSide = 8;
// Longest core side of a judge crop, and the overlap added on every side of it, in pixels.
inline constexpr std::int64_t tileSide = 1792;
inline constexpr std::int64_t tileMargin = 64;

// "Original kept · an image under 8 pixels on a side is too small to check"
const std::string& tooSmallToCheck();

// The half-open pixel spans [start, end) into which judgeCrops cuts a side of `length` pixels:
// equal cores of at most `tileSide`, each widened by `tileMargin` where the side allows.
struct Span {
    std::int64_t start;
    std::int64_t end;
    bool operator==(const Span&) const = default;
};
std::vector<Span> judgeSpans(std::int64_t length);

// The overlapping crops the perceptual judge scores, rows outer and columns inner, as windows
// made from {x, y, width, height} (the SSIM window type).
template <typename Window>
std::vector<Window> judgeCrops(std::int64_t width, std::int64_t height) {
    std::vector<Window> crops;
    for (const auto& row : judgeSpans(height)) {
        for (const auto& column : judgeSpans(width))
            crops.push_back(
                Window{column.start, row.start, column.end - column.start, row.end - row.start});
    }
    return crops;
}

// The SHA-256, as 64 lower-case hexadecimal digits, by which a pinned tool is recognised:
// - a 64-bit ELF program: the whole file;
// - a thin 64-bit Mach-O program: the file before its code signature, with the three size
//   fields that signing rewrites set to zero, so re-signing leaves the digest unchanged.
// Any other, shorter than 32 bytes or malformed file has no digest.
std::optional<std::string> codeDigest(std::span<const std::uint8_t> bytes);

// The code digest of the butteraugli_main build beside the worker, fixed when the program was
// built; empty when that build had no such tool, and then no file matches it.
std::string_view judgeCodeSHA256();

// Whether a file's digest is the pin. An empty pin matches nothing.
bool matchesPin(const std::optional<std::string>& digest, std::string_view pin);

}  // namespace veltrin::ModernQualitySearch
