#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "VeltrinMedia/image/ImageReader.h"

struct WebPDecoderOptions;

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
    // An opaque still image is scaled by libwebp while it decodes, straight to the size that
    // fits `longEdge`, so the whole picture is never held as RGBA. Images with alpha decode
    // whole: libwebp would average the colour of transparent pixels in.
    PixelBuffer decodeReduced(int longEdge) const override;

  private:
    PixelBuffer firstAnimationFrame() const;
    // Decodes into RGBA of `width` × `height`, the output size of the options `choose` sets.
    PixelBuffer decodeWith(int width, int height,
                           const std::function<void(WebPDecoderOptions&)>& choose) const;

    std::span<const std::uint8_t> file_;
    int frames_ = 1;
    ImageProperties properties_;
};

}  // namespace veltrin
