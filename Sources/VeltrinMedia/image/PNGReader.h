#pragma once

#include <cstdint>
#include <span>

#include "VeltrinMedia/image/ImageReader.h"

namespace veltrin {

// PNG and APNG through libpng; the animation control ("acTL"), CICP ("cICP") and EXIF
// ("eXIf") chunks are read from the chunk list directly.
class PNGReader : public ImageReader {
  public:
    explicit PNGReader(std::span<const std::uint8_t> file);

    int imageCount() const override { return frames_; }
    ImageProperties properties() const override { return properties_; }
    PixelBuffer decode() const override;
    PixelBuffer decodeRegion(const PixelRegion& region) const override;

  private:
    void readChunks();

    std::span<const std::uint8_t> file_;
    int frames_ = 1;
    ImageProperties properties_;
};

}  // namespace veltrin
