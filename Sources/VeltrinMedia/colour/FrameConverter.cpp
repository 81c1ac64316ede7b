/*
 * Produces packed, upright 4:2:0 frames from decoded pictures. A picture is checked against the
 * first one, then either tone-mapped or scaled to the size it has before turning, and finally its
 * three planes are turned into one reused buffer. The scaler is built from the first picture's
 * size and format, so the check must run before it.
 */
#include "VeltrinMedia/colour/FrameConverter.h"

#include <cstring>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

namespace {

[[noreturn]] void unconvertible() {
    throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
}

bool turnsSideways(std::int64_t rotation) {
    return rotation == 90 || rotation == 270;
}

// Copies a plane of `width` × `height` samples into a packed plane, turned clockwise.
void turnPlane(const std::uint8_t* source, int stride, std::int64_t width, std::int64_t height,
               std::int64_t rotation, std::uint8_t* target) {
    // The target is packed, so its row length is its width, while the source advances by its
    // stride, which may include padding.
    auto outWidth = turnsSideways(rotation) ? height : width;
    auto outHeight = turnsSideways(rotation) ? width : height;
    for (std::int64_t y = 0; y < outHeight; ++y) {
        auto* row = target + y * outWidth;
        if (rotation == 0) {
            std::memcpy(row, source + y * stride, static_cast<std::size_t>(outWidth));
            continue;
        }
        for (std::int64_t x = 0; x < outWidth; ++x) {
            // Finds the source sample for each target place. Turning a 4 × 2 plane by 90 gives one
            // 2 × 4, whose top left comes from sx 0, sy 1, the source's bottom left; by 270 it
            // comes from sx 3, sy 0, the top right.
            std::int64_t sx = x, sy = y;
            if (rotation == 90)
                sx = y, sy = height - 1 - x;
            else if (rotation == 180)
                sx = width - 1 - x, sy = height - 1 - y;
            else
                sx = width - 1 - y, sy = x;
            row[x] = source[sy * stride + sx];
        }
    }
}

}  // namespace

// A sideways turn swaps the sides, so an upright 1080 × 1920 output at 90 is first scaled to 1920
// × 1080. Its frame takes 1080 × 1920 × 3 ÷ 2 = 3110400 bytes.
FrameConverter::FrameConverter(std::int64_t width, std::int64_t height, std::int64_t rotation,
                               bool hlg, bool fullRange)
    : width_(width),
      height_(height),
      rotation_(rotation),
      fullRange_(fullRange),
      scaledWidth_(turnsSideways(rotation) ? height : width),
      scaledHeight_(turnsSideways(rotation) ? width : height),
      scaled_(av_frame_alloc()),
      frame_(static_cast<std::size_t>(width * height * 3 / 2)) {
    if (!scaled_)
        unconvertible();
    if (hlg)
        toneMap_.emplace(HDRTransfer::hlg, SDRToneMap::Output{scaledWidth_, scaledHeight_,
                                                              AV_PIX_FMT_YUV420P, fullRange});
    // Format and size must be set before av_frame_get_buffer, which works out the planes from
    // them.
    scaled_->format = AV_PIX_FMT_YUV420P;
    scaled_->width = static_cast<int>(scaledWidth_);
    scaled_->height = static_cast<int>(scaledHeight_);
    if (av_frame_get_buffer(scaled_.get(), 0) < 0)
        unconvertible();
}

const std::uint8_t* FrameConverter::convert(const AVFrame* picture) {
    prepare(picture);
    turnUpright(toneMap_ ? toneMap_->map(picture) : scale(picture));
    return frame_.data();
}

// The first picture fixes the size and format; a later one that differs would not fit the
// scaler and buffers made for it.
void FrameConverter::prepare(const AVFrame* picture) {
    // A negative format marks that no picture has been seen yet.
    if (sourceFormat_ < 0) {
        sourceWidth_ = picture->width;
        sourceHeight_ = picture->height;
        sourceFormat_ = picture->format;
    }
    if (picture->width != sourceWidth_ || picture->height != sourceHeight_ ||
        picture->format != sourceFormat_ || picture->width < 1 || picture->height < 1)
        unconvertible();
}

const AVFrame* FrameConverter::scale(const AVFrame* picture) {
    if (!scaler_) {
        scaler_.reset(sws_getContext(sourceWidth_, sourceHeight_,
                                     static_cast<AVPixelFormat>(sourceFormat_), scaled_->width,
                                     scaled_->height, AV_PIX_FMT_YUV420P,
                                     SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!scaler_)
            unconvertible();
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        int range = fullRange_ ? 1 : 0;
        // Source and destination get the same matrix and range, so neither is asked to change.
        // Brightness 0, with contrast and saturation at 1 << 16 (1.0 in 16.16 fixed point), leaves
        // the levels alone.
        sws_setColorspaceDetails(scaler_.get(), bt709, range, bt709, range, 0, 1 << 16, 1 << 16);
    }
    // sws_scale returns the number of rows written, so anything but the full height is a failure.
    if (sws_scale(scaler_.get(), picture->data, picture->linesize, 0, sourceHeight_, scaled_->data,
                  scaled_->linesize) != scaled_->height)
        unconvertible();
    return scaled_.get();
}

void FrameConverter::turnUpright(const AVFrame* scaled) {
    // The chroma planes have half the width and height, a quarter of the luma samples. At 1920 ×
    // 1080, Cb starts at byte 2073600 and Cr at 2592000. Odd sizes would break these offsets.
    auto luma = width_ * height_;
    turnPlane(scaled->data[0], scaled->linesize[0], scaledWidth_, scaledHeight_, rotation_,
              frame_.data());
    turnPlane(scaled->data[1], scaled->linesize[1], scaledWidth_ / 2, scaledHeight_ / 2, rotation_,
              frame_.data() + luma);
    turnPlane(scaled->data[2], scaled->linesize[2], scaledWidth_ / 2, scaledHeight_ / 2, rotation_,
              frame_.data() + luma + luma / 4);
}

}  // namespace veltrin
