#pragma once

#include <filesystem>
#include <optional>

#include "VeltrinCore/video/VideoFacts.h"

namespace veltrin {

// Reads what the preview shows of one video file: the picture's size as its display matrix
// shows it (turned, mirrored or scaled), the rate the track states (0 when none),
// whether the picture is HDR, the first sound, the file's size, and the first frame's time
// with the playable length after it. Decodes only the first picture. Holds no state; two
// reads may run at once on different threads.
class VideoFactsReader {
  public:
    // Nothing when the file cannot be opened, has no picture, its first picture cannot be
    // decoded or is larger than any level of H.264 or HEVC allows, or that picture does not lie
    // before the picture track's end. Sound that cannot
    // be read reads as none; a size that cannot be read as 0. Never throws.
    static std::optional<VideoFacts> read(const std::filesystem::path& url);

  private:
    static std::optional<VideoFacts> facts(const std::filesystem::path& url);
};

}  // namespace veltrin
