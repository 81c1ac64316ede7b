#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "VeltrinCore/sound/SoundCopyPlan.h"
#include "VeltrinMedia/sound/SoundPackets.h"

namespace veltrin {

// A source's sound carried packet by packet as SoundCopyPlan places it: the packets that play
// under the copy's picture, moved to the copy's timeline (the source's less `videoStart`),
// and ahead of them those that prime the decoder. One thread.
class CopiedSound {
  public:
    // Plans the copy of stream `stream` from `videoStart` for `seconds` at the most; nothing
    // when whole packets cannot carry what plays there. Throws what SoundPackets throws.
    static std::unique_ptr<CopiedSound> plan(const std::filesystem::path& path, int stream,
                                             double videoStart, double seconds);

    AVStream* input() const { return packets_.stream(); }
    // The next packet, timed in the input's time base on the copy's timeline; false at the end.
    bool next(AVPacket* packet);
    // Where the first sample that plays lies on the copy's timeline, in seconds; none when no
    // sound plays under the picture.
    std::optional<double> start() const;

  private:
    CopiedSound(const std::filesystem::path& path, int stream, SoundCopyPlan::Plan plan);

    SoundPackets packets_;
    SoundCopyPlan::Plan plan_;
    std::size_t read_ = 0;  // packets of the stream read so far
    std::size_t written_ = 0;
};

}  // namespace veltrin
