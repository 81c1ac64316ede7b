#pragma once

#include <cstdint>
#include <span>

#include "VeltrinMedia/image/ImageReader.h"

namespace veltrin {

// WebP through libwebp and its demuxer: frame count of animations, the "ICCP" and "EXIF"
// chunks, and the first frame composed on the canvas.
class WebPReader : public ImageReader {
  public:
    explicit WebPReader(std::span<const std::uint8_t> file);

    int imageCount() const override { return frames_; }
    ImageProperties properties() const override { return properties_; }
    PixelBuffer decode() const override;
    PixelBuffer decodeRegion(const PixelRegion& region) const override;

  private:
    PixelBuffer firstAnimationFrame() const;

    std::span<const std::uint8_t> file_;
    int frames_ = 1;
    ImageProperties properties_;
};

}  // namespace veltrin
