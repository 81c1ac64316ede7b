#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "VeltrinMedia/colour/SDRToneMap.h"
#include "VeltrinMedia/colour/ToneMapTable.h"
#include "VeltrinMedia/video/FFmpegOwned.h"

namespace veltrin {

// Turns decoded pictures into RGBA for a standard-range screen, at the picture's own size or
// scaled to another (a player shows a picture smaller than its video at that size). A
// standard-range picture is read with its own matrix and range (BT.709 when an HD picture
// states none, BT.601 below that, as players do); an HLG or PQ picture is tone-mapped to BT.709
// SDR, through a table sampled from the tone-map graph where its pixel format allows and it is
// shown at its own size, and through the graph itself otherwise. Pictures and the wanted size
// may change from one picture to the next: the scaler and the graph are rebuilt when they do,
// and the tables sampled so far are kept by colour tags. Owns them all; one thread (a table
// spreads its work over its own).
class RGBAConverter {
  public:
    // `width` × `height` pixels (both at least 1).
    struct Size {
        int width = 0, height = 0;
        bool operator==(const Size&) const = default;
    };

    // The picture as rows of R, G, B, A bytes without padding, at `size` (the picture's own
    // size when absent). Throws VeltrinError with the no-picture sentence when FFmpeg cannot
    // convert it.
    std::vector<std::uint8_t> convert(const AVFrame* picture, std::optional<Size> size = {});

  private:
    struct Scaling {
        int width = 0, height = 0, format = -1, matrix = 0;
        bool fullRange = false;
        Size output;
        bool operator==(const Scaling&) const = default;
    };
    struct ToneMapping {
        HDRTransfer transfer;
        Size output;
        bool operator==(const ToneMapping&) const = default;
    };
    std::vector<std::uint8_t> scaled(const AVFrame* picture, Size size);
    std::vector<std::uint8_t> toneMapped(const AVFrame* picture, ToneMapping wanted);
    std::vector<std::uint8_t> tabled(const AVFrame* picture, HDRTransfer transfer);

    std::optional<Scaling> scaling_;
    FFmpegOwned<SwsContext> scaler_;
    std::optional<ToneMapping> toneMapping_;
    std::optional<SDRToneMap> toneMap_;
    std::map<ToneMapTable::Key, ToneMapTable> tables_;
};

}  // namespace veltrin
