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

// The most bytes the encoded picture of a copy `durationSeconds` long may reach: the copy,
// with `audioKbps` of sound, must still fit twice in 90 % of the scratch ceiling and stay
// within the largest expected copy, as the plan's length check asks of the expected size. In
// mode "crf" the rate is only known once encoded, so the encoder's output is held to this.
std::int64_t largestPictureBytes(double durationSeconds, std::int64_t audioKbps,
                                 std::int64_t scratchLimit);

// The free space a copy needs on the scratch volume: twice its size (the encoded picture and
// the muxed copy exist together) and 1,000,000,000 bytes more. The size is the plan's expected
// bytes, or else (mode "crf") the picture at the encoder's peak rate, which a copy may reach.
std::int64_t roomNeeded(const VideoPlan& plan, double durationSeconds);

// The copy's frame rate (numerator, denominator): the source rate (30 when it is 1 or less,
// or not finite) divided by the smallest whole k ≥ 2 that brings it to maxFps + 0.5 or less,
// snapped to a standard rate within 0.02, else kept to a thousandth.
std::pair<std::int64_t, std::int64_t> outputFrameRate(double source, double maxFps);

}  // namespace veltrin::VideoPlanner
