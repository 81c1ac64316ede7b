#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltrin {

// An H.264 share copy as planned from a probe and the video rules. Plain value.
struct VideoPlan {
    std::int64_t width;   // upright, even
    std::int64_t height;  // upright, even
    std::int64_t fpsNumerator;
    std::int64_t fpsDenominator;                // 1, 1001 or 1000
    std::string mode;                           // "abr2" or "crf", from the rules
    std::int64_t videoKbps;                     // target video bit rate
    std::optional<double> crf;                  // the rules' value, copied whatever the mode
    std::int64_t vbvKbps;                       // peak rate of the encoder's buffering verifier
    std::int64_t vbvBufferKbps;                 // size of that buffer, kilobits
    std::int64_t references;                    // 1 to 5
    std::string level;                          // for example "4.1"
    bool fullRange;                             // the copy keeps the source's full range
    std::optional<std::int64_t> expectedBytes;  // two-pass mode only
    bool passesAudio;                           // the source has an audio track

    double fps() const {
        return static_cast<double>(fpsNumerator) / static_cast<double>(fpsDenominator);
    }

    bool operator==(const VideoPlan&) const = default;
};

}  // namespace veltrin
