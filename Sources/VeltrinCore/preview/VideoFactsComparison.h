#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/video/VideoFacts.h"

namespace veltrin {

// The facts table of an original video and its copy: five lines (Size, Picture, Frame rate,
// Colour, Sound) and the note shown when an HDR original became an SDR copy. Plain value.
struct VideoFactsComparison {
    struct Line {
        std::string label;
        std::string original;
        std::string copy;
        bool changed() const { return original != copy; }
        bool operator==(const Line&) const = default;
    };

    std::vector<Line> lines;
    std::optional<std::string> hdrNote;

    // `hdrDisplay`: whether the screen shows the original in HDR.
    VideoFactsComparison(const VideoFacts& original, const VideoFacts& copy, bool hdrDisplay);

    // "1080p · 1920 × 1080", or "1000 × 562" for a size without a common name.
    static std::string picture(const VideoFacts& facts);
    // "29.97 fps", or "Not stated".
    static std::string frameRate(const VideoFacts& facts);
    // "Stereo · 128 kbit/s", "Mono", "6 channels", or "None".
    static std::string sound(const VideoFacts& facts);

    bool operator==(const VideoFactsComparison&) const = default;
};

}  // namespace veltrin
