#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "VeltrinCore/base/PixelView.h"

// The windowed structural-similarity measure: an 11 × 11 Gaussian window (σ = 1.5) with valid
// filtering inside each measured window, over the R, G and B channels of two 8-bit images of the
// same size. Alpha is never read.
//
// The first image is always the reference (original), the second the candidate. Both views must
// have the same width and height and every window must lie inside them; a violation is a
// programming error caught by assertion. A window narrower or lower than 11 pixels is not a
// violation: it makes the scoring operations answer nothing, without doing any work.
//
// The scoring operations spread one task per window and channel over the processors and may be
// called from any thread.
namespace veltrin::SSIM {

// A pixel rectangle, origin at the image's top-left corner, rows counted downward.
struct Window {
    std::int64_t x;
    std::int64_t y;
    std::int64_t width;
    std::int64_t height;

    bool operator==(const Window&) const = default;
};

struct Score {
    double mean;               // mean SSIM over every channel position
    double lowFrequencyError;  // mean squared difference of the two local means
    double worstRegions;       // 1 − the 4-norm of the SSIM deficit: pulled down by bad spots

    bool operator==(const Score&) const = default;
};

// JSON object with exactly "mean", "lowFrequencyError", "worstRegions", in that order; decoding
// requires all three numbers and throws DecodingError otherwise.
void to_json(nlohmann::ordered_json& json, const Score& score);
void from_json(const nlohmann::json& json, Score& score);

// Nine 1024 × 1024 windows (top row left, middle, right, then the middle and bottom rows) when
// both sides reach 1024 and the image holds more than 3072 × 3072 pixels; nothing otherwise.
std::optional<std::vector<Window>> sampleWindows(std::int64_t width, std::int64_t height);

// Tiles of about 1024 pixels that cover the whole frame, rows outer, columns inner. Neighbours
// overlap by 10 pixels so that the filter's valid regions meet; a side of 0 gives no tiles.
std::vector<Window> frameTiles(std::int64_t width, std::int64_t height);

// One score per window, in the windows' order; the frame's tiles when no windows are given.
std::optional<std::vector<Score>> scores(const PixelView& reference, const PixelView& candidate,
                                         std::optional<std::span<const Window>> windows = {});

// One score pooled over all windows (larger windows weigh more) or over the frame's tiles;
// nothing for an empty list (an image with a side of 0 has no tiles).
std::optional<Score> score(const PixelView& reference, const PixelView& candidate,
                           std::span<const Window> windows);
std::optional<Score> score(const PixelView& reference, const PixelView& candidate);

}  // namespace veltrin::SSIM

// The size of the reduced raster on which a candidate is compared with its original.
namespace veltrin::ComparisonRaster {

inline constexpr std::int64_t width = 1000;          // the widest comparison raster, in pixels
inline constexpr std::int64_t samples = 10'000'000;  // the most pixels it may hold

struct Size {
    std::int64_t width;
    std::int64_t height;

    bool operator==(const Size&) const = default;
};

// At most `width` wide and `samples` pixels, keeping the aspect ratio up to truncation; never a
// side below 1. Both sides of the image must be at least 1.
Size size(std::int64_t imageWidth, std::int64_t imageHeight);

}  // namespace veltrin::ComparisonRaster
