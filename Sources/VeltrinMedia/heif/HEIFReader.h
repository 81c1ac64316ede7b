#pragma once

#include <cstdint>
#include <span>

#include "VeltrinMedia/image/ImageReader.h"

namespace veltrin {

// HEIF and HEIC through libheif: the count of top-level images, and the primary image cropped
// by its clean aperture but, like every other format, not yet turned: its rotation and mirror
// are reported as the orientation and undone in the decoded pixels. Gray pictures are reported
// gray and decoded, like all others, to RGBA. decode() refuses as damaged a grid of more tiles
// than its picture holds (HEIFContainer::hasTooManyTiles) before decoding any, and throws
// DecodeDeadline::Stopped when a decoding deadline stopped it.
class HEIFReader : public ImageReader {
  public:
    explicit HEIFReader(std::span<const std::uint8_t> file);

    int imageCount() const override { return images_; }
    ImageProperties properties() const override { return properties_; }
    PixelBuffer decode() const override;

  private:
    std::span<const std::uint8_t> file_;
    int images_ = 1;
    ImageProperties properties_;
};

}  // namespace veltrin
