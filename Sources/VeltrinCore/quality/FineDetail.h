#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "VeltrinCore/base/PixelView.h"

// Whether a compressed rendering keeps the fine detail (edges, texture, small lettering) of the
// original. Both rasters are cut into 32 × 32 tiles; each tile's gradient energy of brightness
// (BT.601 luma × 1000) and of colour (Cb, Cr on 4 × 4 blocks) is measured in the original, with
// the part of it the candidate keeps in the same direction of change. A candidate fails when a
// tile with real detail above the image's own grain keeps less than 60 % of it.
namespace veltrin::FineDetail {

inline constexpr double dpi = 300;                     // sharpest page rendering for the comparison
inline constexpr std::int64_t pixelLimit = 5'000'000;  // most pixels rendered in one strip
inline constexpr std::int64_t tile = 32;               // side of a tile, in pixels
inline constexpr std::int64_t colourBlock = 4;         // side of a colour block, in pixels
inline constexpr double floor = 3;                     // detail threshold, in luma levels per pixel
inline constexpr double grainQuantile = 0.1;           // fraction of blocks below the grain level
inline constexpr double grainCeiling = 8;  // highest grain level, in luma levels per pixel
inline constexpr double retention = 0.6;   // least share of a tile's detail to keep

inline constexpr std::size_t bins = 256;
using Histogram = std::array<std::int64_t, bins>;

// The tile energies of one raster, or of one page joined from strips of the same width. A tile
// energy of 1,024,000 is one luma level of gradient per pixel on average. A histogram bin is a
// quarter of a luma level per pixel, scaled to a whole tile; the last bin takes every larger
// value.
struct Measure {
    std::int64_t columns = 0;          // tiles per row (width ÷ 32)
    std::vector<std::int64_t> luma;    // one luma energy per tile, tile rows in order
    std::vector<std::int64_t> colour;  // one colour energy per tile, same order
    Histogram lumaBlocks{};            // how many 4 × 4 blocks fall in each luma-energy bin
    Histogram colourBlocks{};          // the same for colour energy

    Measure() = default;
    Measure(std::int64_t columns, std::vector<std::int64_t> luma, std::vector<std::int64_t> colour);

    // Adds the other measure's tiles after this one's and its histograms bin by bin; `columns`
    // stays this measure's. Joins the strips of one page.
    void append(const Measure& other);

    bool operator==(const Measure&) const = default;
};

struct Comparison {
    Measure before;  // the original's energies
    Measure kept;    // what the candidate keeps of them
};

// Measures two rasters of the same size. Pixels right of the last whole tile column or below
// the last whole tile row are read only as neighbours of measured pixels; rasters narrower or
// lower than 32 pixels give measures without tiles. Memory does not grow with the height.
Comparison compare(const PixelView& original, const PixelView& candidate);
// The same over packed R, G, B, A rows of width × height × 4 bytes each (checked by assertion).
Comparison compare(std::span<const std::uint8_t> original, std::span<const std::uint8_t> candidate,
                   std::int64_t width, std::int64_t height);

// The grain level as a tile energy: below it lie the lowest 10 % of the blocks, capped at 8 luma
// levels per pixel. An empty histogram gives 0.
std::int64_t grain(const Histogram& histogram);

// True when every tile whose detail stands well above the grain keeps enough of it (also when
// there are no tiles); false for measures of different shapes.
bool isRetained(const Measure& before, const Measure& kept);

}  // namespace veltrin::FineDetail

// The time limits, in seconds after a job's start, that bound fine-detail work and the image
// ladders inside one job.
namespace veltrin::DetailTime {

inline constexpr double seconds = 50;           // default allowance for fine-detail work in one job
inline constexpr double latestStart = 75;       // no fine-detail measurement starts later than this
inline constexpr double ceiling = 110;          // default ceiling of the job's detail work
inline constexpr double publishingMargin = 10;  // added to a time budget for publishing a result
inline constexpr double imageLadderLatestStart = 45;  // last moment the PDF image ladder may probe
inline constexpr double imageLadderHardStop = 65;     // the PDF image ladder stops here

// Whether fine-detail work may still start or continue: the finished spans (`spent`) plus the
// one running (`running`, seconds since it began, when one is) stay below `allowed`, and the
// job is younger than both `latestStart` and `deadline`. `allowed` and `deadline` are the job's
// own limits (at most `seconds` and `ceiling`; a negative one closes the work from the start).
bool isOpen(double spent, std::optional<double> running, double sinceStart, double allowed,
            double deadline);

}  // namespace veltrin::DetailTime
