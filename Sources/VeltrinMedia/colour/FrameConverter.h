#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "VeltrinMedia/colour/SDRToneMap.h"
#include "VeltrinMedia/video/FFmpegOwned.h"

namespace veltrin {

// Turns decoded pictures into the encoder's frames: scaled to the plan's size, HLG tone-mapped
// to BT.709 standard range where asked, turned upright and written as planar 4:2:0 (Y, then
// Cb, then Cr, without padding). Every picture of a stream must have the first one's size and
// pixel format. Owns its buffers, scaler and filter graph; one thread.
class FrameConverter {
  public:
    // `width` × `height` is the upright output (even); `rotation` is 0, 90, 180 or 270
    // (clockwise); `hlg` asks for tone mapping; `fullRange` keeps the full 8-bit range.
    FrameConverter(std::int64_t width, std::int64_t height, std::int64_t rotation, bool hlg,
                   bool fullRange);

    // The bytes of one output frame: width × height × 3 ÷ 2.
    std::size_t frameBytes() const { return frame_.size(); }

    // Converts `picture` and gives the output frame, valid until the next call. Throws
    // VeltrinError with the no-picture sentence when the picture's size or format differs from
    // the first picture's, or FFmpeg cannot convert it.
    const std::uint8_t* convert(const AVFrame* picture);

  private:
    void prepare(const AVFrame* picture);
    const AVFrame* scale(const AVFrame* picture);
    void turnUpright(const AVFrame* scaled);

    std::int64_t width_, height_, rotation_;
    bool fullRange_;
    std::int64_t scaledWidth_, scaledHeight_;  // before the turn
    int sourceWidth_ = 0, sourceHeight_ = 0, sourceFormat_ = -1;
    FFmpegOwned<AVFrame> scaled_;
    FFmpegOwned<SwsContext> scaler_;
    std::optional<SDRToneMap> toneMap_;
    std::vector<std::uint8_t> frame_;
};

}  // namespace veltrin
