#pragma once

#include <cstdint>
#include <span>

#include "VeltrinMedia/image/ImageReader.h"

namespace veltrin {

// JPEG through libjpeg-turbo: its EXIF orientation, embedded ICC profile and colour model
// (gray, RGB or YCbCr as RGB, CMYK or YCCK as CMYK). A file cut short is an error, not a
// picture padded with gray.
class JPEGReader : public ImageReader {
  public:
    explicit JPEGReader(std::span<const std::uint8_t> file);

    int imageCount() const override { return 1; }
    ImageProperties properties() const override { return properties_; }
    PixelBuffer decode() const override;
    // Scaled while decoding by libjpeg-turbo's reduced inverse DCT, M/8 with the smallest M
    // that keeps the long side at `longEdge` or more: a 6000-pixel photograph for a 2600-pixel
    // thumbnail decodes at 4/8, a quarter of the pixels.
    PixelBuffer decodeReduced(int longEdge) const override;
    PixelBuffer decodeRegion(const PixelRegion& region) const override;

  private:
    PixelBuffer decodeScaled(int eighths) const;

    std::span<const std::uint8_t> file_;
    ImageProperties properties_;
};

}  // namespace veltrin
