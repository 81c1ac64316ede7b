#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "VeltrinMedia/image/ImageReader.h"

struct avifDecoder;

namespace veltrin {

// AVIF stills and sequences through libavif. The orientation comes from the primary item's
// "irot" and "imir" properties.
class AVIFReader : public ImageReader {
  public:
    explicit AVIFReader(std::span<const std::uint8_t> file);

    int imageCount() const override { return frames_; }
    ImageProperties properties() const override { return properties_; }
    PixelBuffer decode() const override;

  private:
    std::span<const std::uint8_t> file_;
    int frames_ = 1;
    ImageProperties properties_;
};

}  // namespace veltrin
