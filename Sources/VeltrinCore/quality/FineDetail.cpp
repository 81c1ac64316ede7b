/*
 * Measures how much of an image's fine detail, the changes in brightness and colour between
 * neighbours, survives in a candidate copy, and judges whether enough did. compare walks both
 * rasters once, row by row, and fills two measures of the same shape: the original's energy and
 * the part the candidate keeps, per tile and as histograms over small blocks. isRetained derives a
 * grain level from each histogram, subtracts it from the tiles and rejects the copy at the first
 * detailed tile that lost too much. A separate test at the end weighs elapsed time against its
 * limits.
 */
#include "VeltrinCore/quality/FineDetail.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace veltrin::FineDetail {
namespace {

// Luma counts 1000 per level, so levelEnergy covers 1,024 pixels, a tile of 32 × 32. Blocks of 4 ×
// 4 then make 8 per side and 64 per tile, and blockLumaPerBin is 4,000.
constexpr std::int64_t blocksPerTileSide = tile / colourBlock;
constexpr std::int64_t blocksPerTile = blocksPerTileSide * blocksPerTileSide;
constexpr double levelEnergy = 1'024'000;    // one luma level per pixel over a whole tile
constexpr std::int64_t binEnergy = 256'000;  // a quarter level per pixel over a whole tile
// A block's luma energy over its 16 pixels, scaled to a tile, per bin: 16 × 250.
constexpr std::int64_t blockLumaPerBin = binEnergy / blocksPerTile;

// The weights add up to 1000, which keeps luma in whole thousandths of a level: white (255, 255,
// 255) gives 255,000.
std::int32_t lumaOf(const PixelView& image, std::int64_t x, std::int64_t y) {
    return 299 * image.sample(x, y, 0) + 587 * image.sample(x, y, 1) + 114 * image.sample(x, y, 2);
}

// One row of luma plus a copy of its last value, so the right edge has no horizontal change.
void fillLuma(const PixelView& image, std::int64_t y, std::vector<std::int32_t>& row) {
    for (std::int64_t x = 0; x < image.width; ++x)
        row[x] = lumaOf(image, x, y);
    // Needs a row of width + 1 slots and a width of at least 1.
    row[image.width] = row[image.width - 1];
}

// The part of the original's change `a` that the candidate's change `b` keeps: nothing when the
// change goes the other way.
std::int32_t keep(std::int32_t a, std::int32_t b) {
    // The smaller size caps the credit, so a candidate that exaggerates a change gains nothing:
    // 300 against 500 keeps 300, 300 against 100 keeps 100, and 300 against −200 keeps 0. A zero
    // on either side also gives 0.
    return (a > 0) == (b > 0) ? std::min(std::abs(a), std::abs(b)) : 0;
}

// Expects a value of zero or more; the last bin also takes everything beyond the range. With 4,000
// per bin, 9,000 falls into bin 2.
std::size_t binOf(std::int64_t value, std::int64_t perBin) {
    return static_cast<std::size_t>(std::min<std::int64_t>(value / perBin, bins - 1));
}

// Cb and Cr summed over the 4 × 4 blocks of the current block row and of the one above, with
// one extra slot past the last block.
struct ColourRows {
    std::vector<std::int32_t> cb, cr, previousCb, previousCr;

    explicit ColourRows(std::int64_t blocks)
        : cb(blocks + 1), cr(blocks + 1), previousCb(blocks + 1), previousCr(blocks + 1) {}

    // Adds one pixel row to the block sums, so it must run for every row of a block row before the
    // sums are compared. `luma` has to be the row of the same y.
    void add(const PixelView& image, std::int64_t y, const std::vector<std::int32_t>& luma) {
        const std::int64_t blocks = static_cast<std::int64_t>(cb.size()) - 1;
        for (std::int64_t b = 0; b < blocks; ++b)
            for (std::int64_t x = b * colourBlock; x < (b + 1) * colourBlock; ++x) {
                cb[b] += (1000 * image.sample(x, y, 2) - luma[x]) * 564 / 1000;
                cr[b] += (1000 * image.sample(x, y, 0) - luma[x]) * 713 / 1000;
            }
    }

    // Fills the extra slot so that the last block shows no horizontal change; it must follow the
    // last add of the block row.
    void repeatLastBlock() {
        cb.back() = cb[cb.size() - 2];
        cr.back() = cr[cr.size() - 2];
    }

    // The sums just finished become the row above, and the swapped-in older ones are cleared
    // because add accumulates.
    void startNextBlockRow() {
        std::swap(cb, previousCb);
        std::swap(cr, previousCr);
        std::fill(cb.begin(), cb.end(), 0);
        std::fill(cr.begin(), cr.end(), 0);
    }
};

// One pass over the rows of two rasters, keeping two luma rows and two block rows of colour.
class Pass {
  public:
    // Both rasters must have the same size: the buffers and loops take theirs from the original
    // alone.
    Pass(const PixelView& original, const PixelView& candidate, Comparison& result)
        : o_(original),
          c_(candidate),
          result_(result),
          blocks_(result.before.columns * blocksPerTileSide),
          lumaO_(o_.width + 1),
          nextO_(o_.width + 1),
          lumaC_(o_.width + 1),
          nextC_(o_.width + 1),
          blockEnergy_(blocks_),
          blockKept_(blocks_),
          colourO_(blocks_),
          colourC_(blocks_) {}

    void run(std::int64_t rows) {
        fillLuma(o_, 0, lumaO_);
        fillLuma(c_, 0, lumaC_);
        for (std::int64_t y = 0; y < rows; ++y) {
            // On the image's last row this is the row itself, so no vertical change is counted
            // there. When rows are left over below the last whole tile, the real next row is used.
            const std::int64_t next = std::min(y + 1, o_.height - 1);
            fillLuma(o_, next, nextO_);
            fillLuma(c_, next, nextC_);
            // Must come before closeBlockRow, which bins and then clears the block energies
            // gathered here.
            measureLuma(y);
            colourO_.add(o_, y, lumaO_);
            colourC_.add(c_, y, lumaC_);
            if (y % colourBlock == colourBlock - 1)
                closeBlockRow(y);
            // The next row becomes the current one, so each luma row is computed once; the stale
            // buffer is overwritten in the next round.
            std::swap(lumaO_, nextO_);
            std::swap(lumaC_, nextC_);
        }
    }

  private:
    void measureLuma(std::int64_t y) {
        // Tiles are stored row by row: with 3 columns and 32-pixel tiles, y = 40 starts at index
        // 3.
        const std::int64_t firstTile = y / tile * result_.before.columns;
        for (std::int64_t column = 0; column < result_.before.columns; ++column) {
            std::int64_t tileEnergy = 0;
            std::int64_t tileKept = 0;
            for (std::int64_t b = column * blocksPerTileSide; b < (column + 1) * blocksPerTileSide;
                 ++b) {
                std::int32_t energy = 0;
                std::int32_t kept = 0;
                for (std::int64_t x = b * colourBlock; x < (b + 1) * colourBlock; ++x) {
                    const std::int32_t dxo = lumaO_[x + 1] - lumaO_[x];
                    const std::int32_t dyo = nextO_[x] - lumaO_[x];
                    const std::int32_t dxc = lumaC_[x + 1] - lumaC_[x];
                    const std::int32_t dyc = nextC_[x] - lumaC_[x];
                    energy += std::abs(dxo) + std::abs(dyo);
                    kept += keep(dxo, dxc) + keep(dyo, dyc);
                }
                blockEnergy_[b] += energy;
                blockKept_[b] += kept;
                tileEnergy += energy;
                tileKept += kept;
            }
            result_.before.luma[firstTile + column] += tileEnergy;
            result_.kept.luma[firstTile + column] += tileKept;
        }
    }

    void closeBlockRow(std::int64_t y) {
        colourO_.repeatLastBlock();
        colourC_.repeatLastBlock();
        const std::int64_t firstTile = y / tile * result_.before.columns;
        for (std::int64_t b = 0; b < blocks_; ++b) {
            std::int32_t energy = 0;
            std::int32_t kept = 0;
            auto difference = [&](std::int32_t o, std::int32_t c) {
                energy += std::abs(o);
                kept += keep(o, c);
            };
            difference(colourO_.cb[b + 1] - colourO_.cb[b], colourC_.cb[b + 1] - colourC_.cb[b]);
            difference(colourO_.cr[b + 1] - colourO_.cr[b], colourC_.cr[b + 1] - colourC_.cr[b]);
            // The first block row closes at y = 3 and has none above it; comparing with the zeroed
            // sums would count its whole colour as change.
            if (y >= colourBlock) {
                difference(colourO_.cb[b] - colourO_.previousCb[b],
                           colourC_.cb[b] - colourC_.previousCb[b]);
                difference(colourO_.cr[b] - colourO_.previousCr[b],
                           colourC_.cr[b] - colourC_.previousCr[b]);
            }
            const std::int64_t tileIndex = firstTile + b / blocksPerTileSide;
            // A step of one level between block means is 16,000 in the sums. Spread over the 4
            // pixels it spans, it weighs 250 on each of 16 pixels, hence 16,000 / 4 = 4,000, the
            // same scale as luma energy.
            result_.before.colour[tileIndex] += energy / 4;
            result_.kept.colour[tileIndex] += kept / 4;
            ++result_.before.lumaBlocks[binOf(blockEnergy_[b], blockLumaPerBin)];
            ++result_.kept.lumaBlocks[binOf(blockKept_[b], blockLumaPerBin)];
            ++result_.before
                  .colourBlocks[binOf(std::int64_t{energy / 4} * blocksPerTile, binEnergy)];
            ++result_.kept.colourBlocks[binOf(std::int64_t{kept / 4} * blocksPerTile, binEnergy)];
            blockEnergy_[b] = 0;
            blockKept_[b] = 0;
        }
        colourO_.startNextBlockRow();
        colourC_.startNextBlockRow();
    }

    const PixelView& o_;
    const PixelView& c_;
    Comparison& result_;
    // Stays declared ahead of the buffers, whose initialisers use it.
    std::int64_t blocks_;
    std::vector<std::int32_t> lumaO_, nextO_, lumaC_, nextC_;
    std::vector<std::int32_t> blockEnergy_, blockKept_;  // luma over the current block row
    ColourRows colourO_, colourC_;
};

}  // namespace

Measure::Measure(std::int64_t columns, std::vector<std::int64_t> luma,
                 std::vector<std::int64_t> colour)
    : columns(columns), luma(std::move(luma)), colour(std::move(colour)) {}

// Adds the other measure's tiles as further rows below these, which keeps the indices right only
// when both have the same number of columns. The summed histograms let grain cover both parts.
void Measure::append(const Measure& other) {
    luma.insert(luma.end(), other.luma.begin(), other.luma.end());
    colour.insert(colour.end(), other.colour.begin(), other.colour.end());
    for (std::size_t i = 0; i < bins; ++i) {
        lumaBlocks[i] += other.lumaBlocks[i];
        colourBlocks[i] += other.colourBlocks[i];
    }
}

Comparison compare(const PixelView& original, const PixelView& candidate) {
    assert(original.width == candidate.width && original.height == candidate.height);
    const std::int64_t columns = original.width / tile;
    const std::int64_t tiles = columns * (original.height / tile);
    const std::vector<std::int64_t> zeros(static_cast<std::size_t>(tiles), 0);
    Comparison result{Measure(columns, zeros, zeros), Measure(columns, zeros, zeros)};
    // Without a whole tile both measures hold no tiles, and isRetained then returns true.
    if (original.width < tile || original.height < tile)
        return result;
    // Only whole tiles are measured: 100 × 70 pixels give 3 × 2 tiles, leaving out the last 4
    // columns and 6 rows.
    Pass(original, candidate, result).run(original.height / tile * tile);
    return result;
}

Comparison compare(std::span<const std::uint8_t> original, std::span<const std::uint8_t> candidate,
                   std::int64_t width, std::int64_t height) {
    return compare(PixelView::packedRGBA(original, width, height),
                   PixelView::packedRGBA(candidate, width, height));
}

// Finds the first bin at which the running count passes the grainQuantile share of all blocks, and
// turns its lower edge into tile energy. Bin 2 means half a level, 512,000, unless grainCeiling is
// lower. An empty histogram gives 0.
std::int64_t grain(const Histogram& histogram) {
    std::int64_t total = 0;
    for (std::int64_t count : histogram)
        total += count;
    const auto limit = static_cast<std::int64_t>(static_cast<double>(total) * grainQuantile);
    std::int64_t running = 0;
    for (std::size_t i = 0; i < bins; ++i) {
        running += histogram[i];
        if (running > limit)
            return static_cast<std::int64_t>(std::min(static_cast<double>(i) * 0.25, grainCeiling) *
                                             levelEnergy);
    }
    return 0;
}

bool isRetained(const Measure& before, const Measure& kept) {
    if (before.columns != kept.columns || before.luma.size() != kept.luma.size() ||
        before.colour.size() != kept.colour.size())
        return false;
    const std::int64_t grainLuma = grain(before.lumaBlocks);
    const std::int64_t grainColour = grain(before.colourBlocks);
    // The kept side is reduced by its own grain, not the original's, so both excesses are measured
    // above their own base.
    const std::int64_t keptGrainLuma = grain(kept.lumaBlocks);
    const std::int64_t keptGrainColour = grain(kept.colourBlocks);
    for (std::size_t i = 0; i < before.luma.size() && i < before.colour.size(); ++i) {
        const std::int64_t lumaExcess = std::max<std::int64_t>(0, before.luma[i] - grainLuma);
        // May stay negative: luma's excess is at least 0, so such a tile is judged on luma, as is
        // a tie.
        const std::int64_t colourExcess = before.colour[i] - grainColour;
        // Each tile is judged on whichever of brightness and colour carries more of its detail.
        const bool colour = colourExcess > lumaExcess;
        const double excess = static_cast<double>(colour ? colourExcess : lumaExcess);
        const double grainLevel = static_cast<double>(colour ? grainColour : grainLuma);
        const double keptExcess =
            static_cast<double>(colour ? std::max<std::int64_t>(0, kept.colour[i] - keptGrainColour)
                                       : std::max<std::int64_t>(0, kept.luma[i] - keptGrainLuma));
        // A tile counts only when its excess reaches the grain level plus `floor` levels; flatter
        // tiles cannot reject the copy.
        const bool judged = grainLevel + floor * levelEnergy <= excess;
        if (judged && excess * retention > keptExcess)
            return false;
    }
    return true;
}

}  // namespace veltrin::FineDetail

namespace veltrin::DetailTime {

// All three limits are strict, so reaching one closes it: spent 3 and running 2 against allowed 5
// gives false. No running time counts as zero.
bool isOpen(double spent, std::optional<double> running, double sinceStart, double allowed,
            double deadline) {
    return spent + running.value_or(0) < allowed && sinceStart < latestStart &&
           sinceStart < deadline;
}

}  // namespace veltrin::DetailTime
