#pragma once

#include <optional>

struct AVStream;

// What a picture stream's own samples say of its frame rate, read from the demuxer's index of
// them (which the QuickTime demuxer builds for every sample, fragments included, when it opens a
// file). Pure reads; any thread that owns the stream.
namespace veltrin::PictureRate {

// The mean seconds between the stream's samples as its index holds them, from the first to the
// last; nothing with fewer than two. A movie indexed from its edit lists (not `fragmented`)
// counts only the samples its edits play: the index also holds those each edit decodes only to
// prime the decoder, flagged to be discarded, which a movie cut into many short edits holds
// hundreds of a second. In a fragmented movie that flag marks samples timed out of order, which
// count.
std::optional<double> meanSpacing(const AVStream& stream, bool fragmented);

// The stream's frame rate as its pictures show it (VideoFacts::shownRate of its average rate
// and meanSpacing); 0 when the stream states no average rate.
double shown(const AVStream& stream, bool fragmented);

}  // namespace veltrin::PictureRate
