#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "VeltrinMedia/colour/SDRToneMap.h"
#include "VeltrinMedia/video/FFmpegOwned.h"

namespace veltrin {

// The SDR tone mapping of HLG and PQ pictures for a preview screen, fast enough to play. The
// mapping is a function of each pixel's Y′, Cb and Cr alone, so the tone-mapping graph maps a
// picture enumerating a 65 × 65 × 65 grid of 10-bit codes once, and every picture is then read
// through that table by trilinear interpolation in linear light (where the mapping bends less
// between nodes than in the written values). Chroma is upsampled bilinearly at the picture's
// chroma siting, as the graph does. Immutable once built; `map` may run on any thread and
// spreads the picture's rows over a few threads of its own, joined before it returns.
class ToneMapTable {
  public:
    // What the mapping depends on besides the pixels.
    struct Key {
        HDRTransfer transfer = HDRTransfer::pq;
        AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
        AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
        bool fullRange = false;
        auto operator<=>(const Key&) const = default;
    };

    // The key of an HDR `picture` marked with `transfer`.
    static Key keyOf(const AVFrame* picture, HDRTransfer transfer);

    // Whether the table can read `picture`: 10-bit 4:2:0, 4:2:2 or 4:4:4, planar or P010.
    // Other pictures go through the graph itself.
    static bool takes(const AVFrame* picture);

    // Samples the graph for `key`. Throws VeltrinError with the no-picture sentence when FFmpeg
    // cannot build or run it.
    explicit ToneMapTable(const Key& key);

    // `picture` (one `takes` and whose key is this table's) as rows of R, G, B, A bytes
    // without padding, full range.
    std::vector<std::uint8_t> map(const AVFrame* picture) const;

  private:
    struct Axis;
    struct Reading;
    void mapRows(const AVFrame* picture, const Reading& reading, int first, int last,
                 std::uint8_t* rgba) const;
    void lookUp(float y, float cb, float cr, std::uint8_t* pixel) const;

    std::vector<float> nodes_;  // linear R, G, B and a pad per node; Cr fastest, then Cb, Y′
};

}  // namespace veltrin
