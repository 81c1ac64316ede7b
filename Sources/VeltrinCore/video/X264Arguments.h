#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltrinCore/video/VideoPlan.h"

// The pinned encoder's command lines (without the program path), the YUV4MPEG2 stream header
// the worker feeds it and its progress lines. Every list ends with "-": the frames come on
// standard input. Pure; numbers are written the same in every locale.
namespace veltrin::X264Arguments {

// The options every run gets: 19 pairs, and "--input-range pc" for a full-range plan.
std::vector<std::string> common(const VideoPlan& plan);
// The first of two passes: statistics to `stats`, no video.
std::vector<std::string> firstPass(const VideoPlan& plan, const std::string& stats);
// The second pass: reads `stats`, writes the video to `output`.
std::vector<std::string> secondPass(const VideoPlan& plan, const std::string& stats,
                                    const std::string& output);
// One constant-quality pass at the plan's crf (23 without one), writing to `output`.
std::vector<std::string> constantQuality(const VideoPlan& plan, const std::string& output);
// "YUV4MPEG2 W… H… F…:… Ip A1:1 C420mpeg2 XYSCSS=420MPEG2\n".
std::string y4mHeader(const VideoPlan& plan);
// The frames done, the first blank-separated word of a line holding "frames:"; nothing for
// any other line.
std::optional<std::int64_t> frames(std::string_view progressLine);

}  // namespace veltrin::X264Arguments
