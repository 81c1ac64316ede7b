#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "VeltrinCore/quality/BalancedNext.h"

// The rules a JPEG copy must meet beyond its balanced-next target: a full-frame ssimulacra2 of
// at least 85, a butteraugli distance of at most 2.0, the limits under which a full-frame
// measurement is attempted, the refinement below a chosen quality, the competition of other
// JPEG encoders, and the sentences that explain a kept original.
namespace veltrin::JPEGGlobalQuality {

// Lowest acceptable full-frame ssimulacra2 score.
inline constexpr double floor = 85;
// Highest acceptable butteraugli distance of a JPEG copy.
inline constexpr double butteraugliCeiling = 2.0;
// Memory a full-frame judge run may take, planned at 96 bytes a pixel (75.5 measured).
inline constexpr std::int64_t judgeMemoryBytes = 1'400'000'000;
inline constexpr std::int64_t bytesPerPixel = 96;
inline constexpr double measuredJudgeBytesPerPixel = 75.5;
inline constexpr std::int64_t maximumPixels = judgeMemoryBytes / bytesPerPixel;  // 14,583,333
// Resident-memory ceiling given to the judge process.
inline constexpr std::uint64_t residentCeiling = 1'600'000'000;
// The time held back for one full-frame measurement, in seconds, and the processor time each
// of its runs may take for each thread it runs on.
inline constexpr double measurementSeconds = 8;

inline constexpr std::string_view unmeasured =
    "Original kept · a full-frame JPEG quality check could not finish safely";
inline constexpr std::string_view rejected =
    "Original kept · no smaller JPEG copy met the full-frame quality limit";

// One probe of a competing encoder.
struct Competitor {
    BalancedNext::Measured measured;  // on the judge crops
    std::optional<double> global;     // full-frame ssimulacra2; absent when not measured
    bool validated;                   // the file passed the worker's output checks
    bool operator==(const Competitor&) const = default;
};

// A full-frame score that is present, finite and at least `floor`.
bool accepts(std::optional<double> global);
// A distance present, finite and within the ceiling, and an accepted full-frame score.
bool admits(std::optional<double> butteraugli, std::optional<double> global);
// The target with its butteraugli limit lowered to the ceiling (a NaN limit stays NaN).
BalancedNext::Target ceiled(const BalancedNext::Target& target);
// Whether the ceiling alone turned a rung away: a rung that meets the uncapped target, lies
// above the ceiling, and has an accepted full-frame score in `globals`.
bool ceilingRejected(const BalancedNext::Target& target,
                     const std::map<int, BalancedNext::Measured>& measured,
                     const std::map<int, double>& globals);
// The size a competitor must beat: the incumbent's when there is one, else the original's.
std::int64_t competitionBound(std::optional<std::int64_t> incumbent, std::int64_t original);
// Whether both sides lie in 8…maximumPixels and, rounded up to multiples of 64, their product
// stays within maximumPixels.
bool canMeasure(std::int64_t width, std::int64_t height);

// Whether one more probe may start (the caller's time budget).
using CanProbe = std::function<bool()>;

struct Refinement {
    int quality;
    std::int64_t bytes;
    bool cutShort;  // canProbe stopped the bisection early
    bool operator==(const Refinement&) const = default;
};
// Measures one quality: the size of a passing copy, or no value when it fails.
using RefineMeasure = std::function<std::optional<std::int64_t>(int quality)>;
// Bisects between a rejected and a passing quality for a smaller passing copy and returns the
// smallest seen (the earlier at equal size). A CancellationError of `measure`, and whatever it
// throws that is no std::exception (the stop at the job's deadline), leave it; any other error
// ends it with the best so far, not cut short.
Refinement refine(int rejected, int passing, std::int64_t passingBytes, const CanProbe& canProbe,
                  const RefineMeasure& measure);

// Encodes and judges one quality of a competing encoder; no value when it cannot be made.
using CompetitorMeasure = std::function<std::optional<Competitor>(int quality)>;
// The quality of a competitor that meets the target, the full-frame rule and the worker's
// checks with a copy strictly smaller than the incumbent and every earlier passing probe, or no
// value. Searches 60…97 from 88 within the target's butteraugli limit; a NaN or infinite
// target probes nothing. A CancellationError, and whatever is no std::exception (the stop at the
// job's deadline), leave it; other errors end it quietly.
std::optional<int> competingQuality(const BalancedNext::Target& target, std::int64_t incumbentBytes,
                                    const CanProbe& canProbe, const CompetitorMeasure& measure);

// Why the original was kept when its time did not run out: an unmeasurable full frame, or a
// failed full-frame score. A time-out's sentence comes from the worker's run, which marks it.
std::string_view keptSentence(bool unmeasured);

}  // namespace veltrin::JPEGGlobalQuality
