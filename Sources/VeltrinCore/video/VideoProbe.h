#pragma once

#include <cstdint>
#include <optional>

namespace veltrin {

// The facts of a source video on which the share-copy planner decides. The probe is their only
// producer; a file without a picture track has `videoTracks` 0 and nothing else is looked at.
struct VideoProbe {
    // The colour class of the picture.
    enum class Colour {
        sdr709,    // BT.709 (each tag BT.709 or absent); untagged only from a 720-pixel short side
        hlg,       // HLG transfer with BT.2020 (or absent) primaries and matrix; copied as SDR
        unproven,  // Dolby Vision profile 5, PQ or any other description: refused
        older,     // the BT.601 matrix, or untagged under a 720-pixel short side: refused
    };

    double durationSeconds;
    std::int64_t width;   // stored, before rotation
    std::int64_t height;  // stored, before rotation
    // 0, 90, 180 or 270 (clockwise) for a plain quarter turn; nothing for a mirror or any other
    // angle.
    std::optional<std::int64_t> rotation;
    double fps;  // 0 when unknown
    Colour colour;
    bool fullRange;
    std::int64_t videoTracks;
    bool hasAlpha;
    bool scaledTime;  // an edit plays the picture more than 1 % off normal speed
    std::int64_t audioTracks;
    std::int64_t audioChannels;  // of the chosen audio track, 0 without audio
    bool audioIsAAC;
    std::int64_t audioBitsPerSecond;  // 0 when unknown
    std::int64_t sourceBytes;

    // The upright size: stored width and height swapped for a rotation of 90 or 270.
    std::int64_t displayWidth() const { return turnsSideways() ? height : width; }
    std::int64_t displayHeight() const { return turnsSideways() ? width : height; }

    bool operator==(const VideoProbe&) const = default;

  private:
    bool turnsSideways() const { return rotation == 90 || rotation == 270; }
};

// The case name ("sdr709", "hlg", "unproven", "older"), as the worker's log writes it.
const char* caseName(VideoProbe::Colour colour);

}  // namespace veltrin
