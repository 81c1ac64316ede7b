#pragma once

#include <cstdint>
#include <optional>

// The limits of the in-place image ladder. Pure; safe from any thread.
namespace veltrin::LadderLimits {

// Job ages, in seconds, at which no round or content reading starts any more, and at which
// staging, extraction and judging stop.
inline constexpr double latestProbeStart = 45;
inline constexpr double hardStop = 65;
// The scratch bytes the ladder may use at most, the working copy included.
inline constexpr std::int64_t scratchCeiling = 400'000'000;
// The gates of the per-image work and of the judge runs: pixels and slots.
inline constexpr std::int64_t imagePixels = 80'000'000;
inline constexpr std::int64_t judgePixels = 4'000'000;
inline constexpr std::int64_t slots = 4;

// The smaller of scratchCeiling and a setting's bytes, which may only lower it.
std::int64_t scratchCap(std::optional<std::int64_t> setting);

// x rounded half away from zero to a tenth.
double tenths(double seconds);

}  // namespace veltrin::LadderLimits
