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
    PixelBuffer decodeRegion(const PixelRegion& region) const override;

  private:
    std::span<const std::uint8_t> file_;
    ImageProperties properties_;
};

}  // namespace veltrin
