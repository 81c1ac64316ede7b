#pragma once

#include <optional>

struct AVStream;

// What a picture stream's own samples say of its frame rate, read from the demuxer's index of
// them (which the QuickTime demuxer builds for every sample, fragments included, when it opens a
// file). Pure reads; any thread that owns the stream.
namespace veltrin::PictureRate {

// The mean seconds between the stream's samples as its index holds them, from the first to the
// last; nothing with fewer than two.
std::optional<double> meanSpacing(const AVStream& stream);

// The stream's frame rate as its pictures show it (VideoFacts::shownRate of its average rate
// and meanSpacing); 0 when the stream states no average rate.
double shown(const AVStream& stream);

}  // namespace veltrin::PictureRate
