#pragma once

#include <cstdint>
#include <optional>

#include "VeltrinMedia/video/FFmpegOwned.h"

namespace veltrin {

// The HDR transfer functions a picture can be tone-mapped from.
enum class HDRTransfer { hlg, pq };

// A libavfilter graph (zscale + tonemap) that maps HDR pictures to BT.709 standard dynamic
// range for a screen or an encoder that is never HDR-capable: the picture's light is made
// linear at a 100-nit reference, its primaries turned to BT.709, its highlights rolled off
// (Hable, without desaturation) and the result written with the BT.709 transfer. The input's
// primaries and matrix come from the picture itself (BT.2020 when it states none). The graph
// is built for the first picture; every later one must have its size, pixel format and colour
// tags (`fits`). Owns the graph and its output frame; one thread.
class SDRToneMap {
  public:
    // What the graph writes: `format` is AV_PIX_FMT_YUV420P (BT.709 matrix, limited range unless
    // `fullRange`), AV_PIX_FMT_RGBA (full range) or AV_PIX_FMT_GBRPF32LE: the rolled-off light
    // itself, linear and unclipped, before the BT.709 transfer (negative in a channel where the
    // colour lies outside BT.709). `width` × `height` is the output size, scaled with a Lanczos
    // filter where it differs from the picture's.
    struct Output {
        std::int64_t width = 0;
        std::int64_t height = 0;
        AVPixelFormat format = AV_PIX_FMT_YUV420P;
        bool fullRange = false;
    };

    // The HDR transfer `picture` is marked with; nothing for a standard-range picture.
    static std::optional<HDRTransfer> transferOf(const AVFrame* picture);

    SDRToneMap(HDRTransfer transfer, Output output);

    // Whether `picture` has the size, pixel format and colour tags the graph was built for
    // (always true before the first picture).
    bool fits(const AVFrame* picture) const;

    // Maps `picture`; the result is owned by this object and valid until the next call. Throws
    // VeltrinError with the no-picture sentence when FFmpeg cannot build the graph or map the
    // picture, or the picture does not fit.
    const AVFrame* map(const AVFrame* picture);

  private:
    struct Input {
        int width = 0, height = 0, format = -1;
        AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
        AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
        bool operator==(const Input&) const = default;
    };
    static Input inputOf(const AVFrame* picture);
    void build(const Input& input);

    HDRTransfer transfer_;
    Output output_;
    std::optional<Input> input_;
    FFmpegOwned<AVFilterGraph> graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    FFmpegOwned<AVFrame> mapped_;
};

}  // namespace veltrin
