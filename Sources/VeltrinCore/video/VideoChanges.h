#pragma once

#include <cstdint>
#include <string>

#include "VeltrinCore/video/VideoPlan.h"
#include "VeltrinCore/video/VideoProbe.h"

namespace veltrin {

// What a share copy changed, told to the user as one sentence. Plain value; pure.
struct VideoChanges {
    std::int64_t fromWidth;  // the source's display size
    std::int64_t fromHeight;
    double fromFps;
    bool fromHDR;  // the source is HLG
    std::int64_t fromAudioChannels;
    std::int64_t toWidth;
    std::int64_t toHeight;
    double toFps;
    std::int64_t audioChannelsKept;  // at most 2
    bool audioDropped;               // the copy has no audio although the source had some

    VideoChanges(const VideoProbe& source, const VideoPlan& plan, bool audioDropped);

    // "Share copy · … · original preserved", naming each change.
    std::string sentence() const;

    // "4K", "1080p" and the like for common sizes, otherwise "W × H".
    static std::string resolution(std::int64_t width, std::int64_t height);
    // The rate snapped to a common one within 0.05, written without needless decimals
    // ("29.97", "23.98", "12.5", "30"); the same in every locale.
    static std::string rate(double fps);
};

}  // namespace veltrin
