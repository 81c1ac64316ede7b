#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// How a decoder goes through the samples FFmpeg's demuxer sends it for a track's edits, so that
// where the edits play the file forwards each picture is decoded once. The demuxer sends each
// edit's samples from the key sample before its start on to past its end, so pieces cut from one
// group of pictures make it send that group again for each piece, and a decoder fed all of it
// decodes the group as many times. Here an edit whose pictures all come after those played so
// far, in decoding and in presentation order, and whose samples from its key on were decoded
// already or follow the last one decoded, goes on where the decoder is: what it was sent again
// is passed over, and so is what it is sent past its last played picture (only to close the
// edit). An edit that plays a picture already decoded (it jumps back, or plays a piece again),
// or whose key lies past what was decoded, begins afresh at its key: only an edit that jumps back
// decodes pictures again. Pure; nothing here throws.
namespace veltrin::EditPasses {

// A sample the demuxer sends: its place in the track's order, and whether the edit it is sent
// for plays it.
struct Sent {
    std::size_t sample = 0;
    bool plays = false;
};

// What the decoder does with a sample sent: decodes it, passes over it, or begins afresh (hands
// out what it holds and forgets it) and then decodes it.
enum class Step : std::uint8_t { feed, pass, restart };

// The step for each of `sent`, in its order; `presented` holds when each of the track's samples
// is presented (MovieEdits::compositionTimes). The first sample fed is fed to a fresh decoder;
// an edit playing a sample `presented` does not hold begins afresh.
std::vector<Step> steps(std::span<const Sent> sent, std::span<const std::int64_t> presented);

}  // namespace veltrin::EditPasses
