#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace veltrin {

// What a video file's container says about its first picture track, read from the QuickTime
// container's headers (opened as MovieInput opens originals) without decoding a frame.
struct VideoHeader {
    double seconds = 0;      // the longest track's duration, else the container's
    std::int64_t width = 0;  // as stored, before any rotation
    std::int64_t height = 0;
    double fps = 0;  // the track's nominal frame rate as its pictures bear it out, at single
                     // precision as containers give it

    // Nothing for a file libavformat cannot open, without a picture track (a cover picture of
    // an audio file is none), or whose picture has no size. Safe from any thread.
    static std::optional<VideoHeader> read(const std::filesystem::path& path);

    bool operator==(const VideoHeader&) const = default;
};

}  // namespace veltrin
