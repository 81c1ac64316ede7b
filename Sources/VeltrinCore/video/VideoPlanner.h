#pragma once

#include <cstdint>
#include <utility>
#include <variant>

#include "VeltrinCore/video/VideoPlan.h"
#include "VeltrinCore/video/VideoProbe.h"
#include "VeltrinCore/video/VideoRefusal.h"
#include "VeltrinCore/video/VideoRules.h"

// Turns a source's facts and the video rules into a share-copy plan or the reason why no copy
// is made. Pure: reads no file and no clock; safe from any thread.
namespace veltrin::VideoPlanner {

// The plan, or the refusal of the first check that fails. `rules` must be valid;
// `scratchLimit` is the run's scratch ceiling in bytes. A probe whose frame rate is negative
// or not finite is refused as unreadable (`noVideo`) after the size and length check.
std::variant<VideoPlan, VideoRefusal> plan(const VideoProbe& probe, const VideoRules& rules,
                                           std::int64_t scratchLimit);

// The copy's frame rate (numerator, denominator): the source rate (30 when it is 1 or less,
// or not finite) divided by the smallest whole k ≥ 2 that brings it to maxFps + 0.5 or less,
// snapped to a standard rate within 0.02, else kept to a thousandth.
std::pair<std::int64_t, std::int64_t> outputFrameRate(double source, double maxFps);

}  // namespace veltrin::VideoPlanner
