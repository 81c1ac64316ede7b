#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What a fragmented movie's segment indexes ("sidx") say of a track's length. FFmpeg's demuxer
// takes a track's length from the index it reads before the first fragment: the sum of its
// subsegments' durations. FFmpeg's muxer, fragmenting pictures with B-frames at every picture
// under one index for the whole file, writes a fragment that starts before the one before it
// with a negative duration, which the demuxer reads as a number near 2^32 and sums into a
// length of months. Pure; nothing here throws.
namespace veltrin::SegmentIndex {

// The length in seconds that the segment index boxes `boxes` (each a whole "sidx" box, header
// included) mean for the track with `trackID` when one of its indexes runs backwards: its
// durations read as the signed numbers they were written as place each fragment where it
// starts, and the track ends `lastPictureSeconds` after the latest start, or where the last
// subsegment ends if that is later. Nothing when no index of the track that can be read runs
// backwards.
std::optional<double> meantSeconds(const std::vector<std::vector<std::uint8_t>>& boxes,
                                   std::uint32_t trackID, double lastPictureSeconds);

}  // namespace veltrin::SegmentIndex
