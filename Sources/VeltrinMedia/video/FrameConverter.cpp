/*
 * Turns decoded pictures into upright, tightly packed YUV 4:2:0 frames of one fixed size. Each
 * picture is first checked against the first one, then brought to the target size as it lies in
 * the file, through a swscale scaler or, for HLG, a filter graph that also tone maps. Both paths
 * leave their result in `scaled_`, from which the planes are turned into `frame_`. The scaler or
 * graph is built at the first picture and kept, and whatever fails throws the no-picture refusal.
 */
#include "VeltrinMedia/video/FrameConverter.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/imgutils.h>
}

#include <cstring>
#include <string>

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
    // Expects a rotation of 0, 90, 180 or 270. The source may have padding after each row, hence
    // `stride`, while the target's rows follow one another without gaps.
    auto outWidth = turnsSideways(rotation) ? height : width;
    auto outHeight = turnsSideways(rotation) ? width : height;
    for (std::int64_t y = 0; y < outHeight; ++y) {
        auto* row = target + y * outWidth;
        if (rotation == 0) {
            std::memcpy(row, source + y * stride, static_cast<std::size_t>(outWidth));
            continue;
        }
        for (std::int64_t x = 0; x < outWidth; ++x) {
            // Finds the source sample for each target sample. With 1280 × 720 turned by 90, target
            // (0, 0) reads column 0 of row 719, so the bottom left corner comes to the top left;
            // by 270 it reads column 1279 of row 0, the top right.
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

// The filters that map HLG to standard-range BT.709 at the given size.
std::string toneMapFilters(std::int64_t width, std::int64_t height, bool fullRange) {
    // The mapping runs on linear light in floating point, so highlights above 1.0 survive until
    // `tonemap` compresses them; BT.709's curve, matrix and range come after it.
    std::string range = fullRange ? "full" : "limited";
    return "zscale=tin=arib-std-b67:pin=2020:min=2020_ncl:t=linear:npl=100,format=gbrpf32le,"
           "zscale=p=709,tonemap=tonemap=hable:desat=0,zscale=t=709:m=709:r=" +
           range + ":w=" + std::to_string(width) + ":h=" + std::to_string(height) +
           ":f=lanczos,format=yuv420p";
}

}  // namespace

// `width` and `height` are those of the upright frame. For 720 × 1280 at rotation 90, `scaled_` is
// 1280 × 720, and `frame_` holds 921,600 × 3 / 2 = 1,382,400 bytes.
FrameConverter::FrameConverter(std::int64_t width, std::int64_t height, std::int64_t rotation,
                               bool hlg, bool fullRange)
    : width_(width),
      height_(height),
      rotation_(rotation),
      hlg_(hlg),
      fullRange_(fullRange),
      scaledWidth_(turnsSideways(rotation) ? height : width),
      scaledHeight_(turnsSideways(rotation) ? width : height),
      scaled_(av_frame_alloc()),
      frame_(static_cast<std::size_t>(width * height * 3 / 2)) {
    if (!scaled_)
        unconvertible();
    scaled_->format = AV_PIX_FMT_YUV420P;
    scaled_->width = static_cast<int>(scaledWidth_);
    scaled_->height = static_cast<int>(scaledHeight_);
    // Reads the format and size set above, so they must come first.
    if (av_frame_get_buffer(scaled_.get(), 0) < 0)
        unconvertible();
}

// The bytes returned belong to the converter, and the next call overwrites them.
const std::uint8_t* FrameConverter::convert(const AVFrame* picture) {
    prepare(picture);
    if (hlg_)
        toneMap(picture);
    else
        scale(picture);
    turnUpright();
    return frame_.data();
}

// The first picture fixes the size and format; a later one that differs would not fit the
// scaler and buffers made for it.
void FrameConverter::prepare(const AVFrame* picture) {
    if (sourceFormat_ < 0) {
        sourceWidth_ = picture->width;
        sourceHeight_ = picture->height;
        sourceFormat_ = picture->format;
    }
    if (picture->width != sourceWidth_ || picture->height != sourceHeight_ ||
        picture->format != sourceFormat_ || picture->width < 1 || picture->height < 1)
        unconvertible();
}

void FrameConverter::scale(const AVFrame* picture) {
    if (!scaler_) {
        scaler_.reset(sws_getContext(sourceWidth_, sourceHeight_,
                                     static_cast<AVPixelFormat>(sourceFormat_), scaled_->width,
                                     scaled_->height, AV_PIX_FMT_YUV420P,
                                     SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!scaler_)
            unconvertible();
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        int range = fullRange_ ? 1 : 0;
        // Same matrix and range on both sides, so swscale changes size and sampling but not the
        // colours' meaning; 1 << 16 is 1.0 in fixed point, leaving contrast and saturation alone.
        sws_setColorspaceDetails(scaler_.get(), bt709, range, bt709, range, 0, 1 << 16, 1 << 16);
    }
    if (sws_scale(scaler_.get(), picture->data, picture->linesize, 0, sourceHeight_, scaled_->data,
                  scaled_->linesize) != scaled_->height)
        unconvertible();
}

void FrameConverter::toneMap(const AVFrame* picture) {
    if (!graph_) {
        graph_.reset(avfilter_graph_alloc());
        if (!graph_)
            unconvertible();
        std::string source =
            "video_size=" + std::to_string(sourceWidth_) + "x" + std::to_string(sourceHeight_) +
            ":pix_fmt=" + std::to_string(sourceFormat_) + ":time_base=1/1:pixel_aspect=1/1";
        // Named from the graph's outer side: `outputs` is the source's open end, feeding the
        // chain's first filter, and `inputs` is the sink's, taking its last.
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        bool made = outputs && inputs &&
                    avfilter_graph_create_filter(&graphInput_, avfilter_get_by_name("buffer"), "in",
                                                 source.c_str(), nullptr, graph_.get()) >= 0 &&
                    avfilter_graph_create_filter(&graphOutput_, avfilter_get_by_name("buffersink"),
                                                 "out", nullptr, nullptr, graph_.get()) >= 0;
        if (made) {
            outputs->name = av_strdup("in");
            outputs->filter_ctx = graphInput_;
            inputs->name = av_strdup("out");
            inputs->filter_ctx = graphOutput_;
            auto filters = toneMapFilters(scaledWidth_, scaledHeight_, fullRange_);
            made = avfilter_graph_parse_ptr(graph_.get(), filters.c_str(), &inputs, &outputs,
                                            nullptr) >= 0 &&
                   avfilter_graph_config(graph_.get(), nullptr) >= 0;
        }
        // Parsing updates both pointers to what is left unlinked, so they are freed whether or not
        // it succeeded.
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (!made)
            unconvertible();
    }
    // The buffer source takes over the reference it is given, so it gets a clone, which shares the
    // pixels and leaves the caller's picture intact.
    FFmpegOwned<AVFrame> copy(av_frame_clone(picture));
    if (!copy || av_buffersrc_add_frame(graphInput_, copy.get()) < 0)
        unconvertible();
    // Drops the previous picture's buffers, which the sink's frame would otherwise replace without
    // releasing.
    av_frame_unref(scaled_.get());
    if (av_buffersink_get_frame(graphOutput_, scaled_.get()) < 0 ||
        scaled_->width != scaledWidth_ || scaled_->height != scaledHeight_ ||
        scaled_->format != AV_PIX_FMT_YUV420P)
        unconvertible();
}

void FrameConverter::turnUpright() {
    // U follows the luma plane and V follows U, each a quarter of its size: for 720 × 1280, at
    // bytes 921,600 and 1,152,000.
    auto luma = width_ * height_;
    turnPlane(scaled_->data[0], scaled_->linesize[0], scaledWidth_, scaledHeight_, rotation_,
              frame_.data());
    turnPlane(scaled_->data[1], scaled_->linesize[1], scaledWidth_ / 2, scaledHeight_ / 2,
              rotation_, frame_.data() + luma);
    turnPlane(scaled_->data[2], scaled_->linesize[2], scaledWidth_ / 2, scaledHeight_ / 2,
              rotation_, frame_.data() + luma + luma / 4);
}

}  // namespace veltrin
