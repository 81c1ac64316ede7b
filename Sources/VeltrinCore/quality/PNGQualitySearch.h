#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Which palette-tool copies of a PNG to make: posterize steps first, then palette sizes, each
// ladder bisected for the coarsest candidate within 1.8 and explored a little beyond up to 2.3,
// keeping the lightest candidate within 1.8.
namespace veltrin::PNGQualitySearch {

// One trial copy the palette tool can make.
struct Candidate {
    enum class Kind { palette, posterize };
    Kind kind;
    int value;  // palette colours, or posterize step

    static Candidate palette(int colours) { return {Kind::palette, colours}; }
    static Candidate posterize(int step) { return {Kind::posterize, step}; }

    // The palette tool's trailing arguments: {"64"} or {"posterize", "12"}.
    std::vector<std::string> helperArguments() const;
    // "palette 64" or "posterize 12".
    std::string description() const;
    bool operator==(const Candidate&) const = default;
};

// One probed candidate.
struct Visit {
    Candidate candidate;
    std::int64_t bytes;
    std::optional<double> distance;  // absent when it could not be judged
    std::optional<int> colours;      // as the palette tool reported them

    bool meets(double threshold) const { return distance && *distance <= threshold; }
    bool operator==(const Visit&) const = default;
};

struct Outcome {
    std::optional<Visit> chosen;  // the lightest visit within `threshold`
    std::vector<Visit> visited;   // in the order probed
    bool completed;               // false when a probe was declined
    bool operator==(const Outcome&) const = default;
};

inline constexpr double threshold = 1.8;
inline constexpr double exploration = 2.3;
inline constexpr std::array<int, 5> paletteLadder{256, 192, 128, 96, 64};
inline constexpr std::array<int, 14> posterizeLadder{2,  3,  4,  5,  6,  7,  8,
                                                     10, 12, 14, 16, 20, 24, 32};
inline constexpr int posterizeStart = 5;
inline constexpr int smallestJudgedSide = 8;

// Makes and judges one candidate; no value declines it (the caller's time ran out); may throw.
using Probe = std::function<std::optional<Visit>(const Candidate&)>;

// Probes candidates (each at most once) and chooses the lightest within `threshold`. Once a
// probe is declined no further probe is made; a failing probe propagates with no outcome.
Outcome run(const Probe& probe);

// The visit with the fewest bytes within `limit`, then the smaller distance, then the earlier.
std::optional<Visit> lightest(const std::vector<Visit>& visits, double limit);

// Estimated seconds of the first probe before any was timed.
double firstProbeSeconds(double losslessSeconds);

}  // namespace veltrin::PNGQualitySearch

namespace veltrin {

// How many palette entries an image's alpha values leave for colours, and whether the image
// may be quantized at all.
struct PalettePlan {
    int entries;      // always 256
    int alphaLevels;  // distinct alpha values, at least 1
    bool opaque;      // the only alpha value is 255

    // From the image's alpha plane, one value per pixel, or no plane for an image without alpha.
    static PalettePlan fromAlpha(std::optional<std::span<const std::uint8_t>> alpha);

    // Every alpha level other than full opacity costs one entry.
    int colourEntries() const;
    bool admitsQuantization() const { return opaque; }
    bool operator==(const PalettePlan&) const = default;
};

}  // namespace veltrin
