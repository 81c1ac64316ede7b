#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "VeltrinCore/preview/Rect.h"
#include "VeltrinCore/video/VideoProbe.h"

namespace veltrin {

// What the preview knows of one video file, and the small classifications that turn a
// container's raw values into a probe's terms. Plain value; pure; safe from any thread.
struct VideoFacts {
    std::int64_t width = 0;               // displayed width in pixels, after the track's rotation
    std::int64_t height = 0;              // displayed height in pixels
    double fps = 0;                       // nominal frame rate; 0 or less: not stated
    bool hdr = false;                     // marked with an HDR transfer function (HLG or PQ)
    std::int64_t audioChannels = 0;       // of the first audio track; 0: no usable sound
    std::int64_t audioBitsPerSecond = 0;  // estimated; 0 when unknown
    std::int64_t bytes = 0;               // size of the file; 0 when unknown
    double seconds = 0;                   // playable length after the first frame
    double startSeconds = 0;              // presentation time of the first frame

    // The picture size with each side at least 1.
    Size displaySize() const;

    bool operator==(const VideoFacts&) const = default;

    // A track's display matrix without its translation: a stored point (x, y) is shown at
    // (a·x + c·y, b·x + d·y).
    struct Transform {
        double a = 1;
        double b = 0;
        double c = 0;
        double d = 1;
    };

    // The displayed width and height of a `width` × `height` picture under `transform`: each
    // side's length after the turn, mirror or scale, rounded to the nearest pixel with halves
    // away from zero (a side of 1919.5 shows as 1920). A side that is not finite or does not fit
    // a signed 64-bit number keeps the stored length.
    static std::pair<std::int64_t, std::int64_t> displayedSize(std::int64_t width,
                                                               std::int64_t height,
                                                               const Transform& transform);

    // The frame rate a track states, `numerator` over `denominator` at the single precision
    // containers give it; 0 when it states none (either part 0 or below).
    static double statedRate(std::int64_t numerator, std::int64_t denominator);
    // `rate` at that single precision; 0 for none (0 or below, or not finite).
    static double statedRate(double rate);

    // The frame rate a track's pictures show: `stated`, the average its container gives, while
    // the mean seconds between its samples, `meanSpacing`, bear it out to within 5 %; otherwise
    // one over that spacing. A container's average can be far from its pictures (a movie
    // fragmented at every picture read as 514 fps at 30); a variable-rate clip's average agrees
    // with its spacing and is kept. Without a spacing (none known, or one that is not finite
    // and above 0) the stated average stands. 0 when the track states no average (0, below or
    // not finite), whatever the spacing: the caller has its own way for such a track.
    static double shownRate(double stated, std::optional<double> meanSpacing);

    // A sound's estimated data rate as whole bits per second: the fraction cut off, not
    // rounded; 0 for a rate that is not finite or below 0.
    static std::int64_t wholeBitsPerSecond(double estimated);

    // The clockwise quarter turn that a track's display matrix (a b / c d, translation ignored)
    // describes: each coefficient rounded to the nearest whole number, (1,0,0,1) is 0, (0,1,-1,0)
    // 90, (-1,0,0,-1) 180 and (0,-1,1,0) 270; a mirror, a shear, a scale or another angle gives
    // nothing.
    static std::optional<std::int64_t> rotation(double a, double b, double c, double d);

    // The colour tags of a picture track by FFmpeg's names ("bt709", "arib-std-b67",
    // "smpte2084", "bt2020", "bt2020nc", "bt470bg", "smpte170m", ...); absent when unspecified.
    struct ColourTags {
        std::optional<std::string> transfer;
        std::optional<std::string> primaries;
        std::optional<std::string> matrix;
    };

    // The colour class: Dolby Vision profile 5 is unproven whatever its tags; HLG with BT.2020 (or
    // untagged) primaries and matrix is hlg; no tags at all is older under a 720-pixel short side
    // and sdr709 from it; a BT.601 matrix (BT470BG or SMPTE170M) is older; BT.709 (or untagged)
    // transfer, primaries and matrix are sdr709; anything else is unproven.
    static VideoProbe::Colour colour(const ColourTags& tags, std::int64_t shortSide,
                                     bool dolbyVisionProfile5);
};

}  // namespace veltrin
