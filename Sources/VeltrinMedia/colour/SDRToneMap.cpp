/*
 * Runs HDR pictures through a libavfilter graph described by a filter string. The first call to
 * map builds the graph from that picture's size, format and colour tags, and later pictures are
 * compared with those. One picture is pushed into the graph's source and one result pulled from
 * its sink per call, into a frame that is reused.
 */
#include "VeltrinMedia/colour/SDRToneMap.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <string>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

namespace {

[[noreturn]] void unmappable() {
    throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
}

// zscale's names; a picture that states none is taken as BT.2020, as HDR video is made.
std::string primariesName(AVColorPrimaries primaries) {
    switch (primaries) {
        case AVCOL_PRI_BT709:
            return "709";
        case AVCOL_PRI_SMPTE170M:
            return "170m";
        case AVCOL_PRI_SMPTE240M:
            return "240m";
        case AVCOL_PRI_SMPTE432:
            return "smpte432";
        default:
            return "2020";
    }
}

std::string matrixName(AVColorSpace matrix) {
    switch (matrix) {
        case AVCOL_SPC_BT709:
            return "709";
        case AVCOL_SPC_BT470BG:
            return "470bg";
        case AVCOL_SPC_SMPTE170M:
            return "170m";
        case AVCOL_SPC_BT2020_CL:
            return "2020_cl";
        // Other markings, and none at all, are read as BT.2020 with non-constant luminance.
        default:
            return "2020_ncl";
    }
}

// Linear light comes first because the change of primaries and the tone curve work on it, and
// float samples keep highlights above 1.0 for the curve to roll off. Transfer, matrix, range and
// size are applied last. For limited-range 4:2:0 at 1920 × 1080 the last part reads
// "t=709:m=709:r=limited:w=1920:h=1080:f=lanczos,format=yuv420p".
std::string filtersFor(HDRTransfer transfer, AVColorPrimaries primaries, AVColorSpace matrix,
                       const SDRToneMap::Output& output) {
    bool rgba = output.format == AV_PIX_FMT_RGBA;
    bool linear = output.format == AV_PIX_FMT_GBRPF32LE;
    // zscale writes planar RGB only; the packing to RGBA after it needs no matrix.
    std::string format = rgba     ? "format=gbrp,format=rgba"
                         : linear ? "format=gbrpf32le"
                                  : "format=yuv420p";
    // The BT.709 transfer writes negative light as 0 (zimg's AVX-512 code, mirrored), so the
    // linear output stops before it.
    std::string written =
        linear ? "t=linear"
               : std::string("t=709:m=709:r=") + (output.fullRange || rgba ? "full" : "limited");
    return std::string("zscale=tin=") +
           (transfer == HDRTransfer::hlg ? "arib-std-b67" : "smpte2084") +
           ":pin=" + primariesName(primaries) + ":min=" + matrixName(matrix) +
           ":t=linear:npl=100,format=gbrpf32le,zscale=p=709,tonemap=tonemap=hable:desat=0,zscale=" +
           written + ":w=" + std::to_string(output.width) + ":h=" + std::to_string(output.height) +
           ":f=lanczos," + format;
}

}  // namespace

std::optional<HDRTransfer> SDRToneMap::transferOf(const AVFrame* picture) {
    if (picture->color_trc == AVCOL_TRC_ARIB_STD_B67)
        return HDRTransfer::hlg;
    if (picture->color_trc == AVCOL_TRC_SMPTE2084)
        return HDRTransfer::pq;
    return std::nullopt;
}

// The graph cannot be built yet, as it needs the first picture's size, format and tags.
SDRToneMap::SDRToneMap(HDRTransfer transfer, Output output)
    : transfer_(transfer), output_(output), mapped_(av_frame_alloc()) {
    if (!mapped_)
        unmappable();
}

// Used both to build the graph and to test later pictures, so the two compare the same fields. A
// new field that the graph depends on belongs here and in Input.
SDRToneMap::Input SDRToneMap::inputOf(const AVFrame* picture) {
    return {picture->width, picture->height, picture->format, picture->color_primaries,
            picture->colorspace};
}

bool SDRToneMap::fits(const AVFrame* picture) const {
    return !input_ || *input_ == inputOf(picture);
}

const AVFrame* SDRToneMap::map(const AVFrame* picture) {
    if (!input_)
        build(inputOf(picture));
    if (!fits(picture))
        unmappable();
    // av_buffersrc_add_frame takes over the reference it is given and empties the frame. The clone
    // shares the picture's data but spares the caller's frame.
    FFmpegOwned<AVFrame> copy(av_frame_clone(picture));
    if (!copy || av_buffersrc_add_frame(source_, copy.get()) < 0)
        unmappable();
    // Releases the previous result before the frame is filled again, which is why a result lasts
    // only until the next call.
    av_frame_unref(mapped_.get());
    // Callers copy rows by the size and format they asked for, so a result that differs is
    // refused.
    if (av_buffersink_get_frame(sink_, mapped_.get()) < 0 || mapped_->width != output_.width ||
        mapped_->height != output_.height || mapped_->format != output_.format)
        unmappable();
    return mapped_.get();
}

void SDRToneMap::build(const Input& input) {
    graph_.reset(avfilter_graph_alloc());
    if (!graph_)
        unmappable();
    std::string source = "video_size=" + std::to_string(input.width) + "x" +
                         std::to_string(input.height) + ":pix_fmt=" + std::to_string(input.format) +
                         ":time_base=1/1:pixel_aspect=1/1";
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    // Stops at the first step that fails, and the clean-up below runs either way.
    bool made = outputs && inputs &&
                avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                             source.c_str(), nullptr, graph_.get()) >= 0 &&
                avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out",
                                             nullptr, nullptr, graph_.get()) >= 0;
    if (made) {
        // The lists are named from the outside of the filter string: the source's output feeds the
        // string's open input, and the sink's input takes its open output. The names are
        // duplicated because avfilter_inout_free frees them.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        auto filters = filtersFor(transfer_, input.primaries, input.matrix, output_);
        made = avfilter_graph_parse_ptr(graph_.get(), filters.c_str(), &inputs, &outputs,
                                        nullptr) >= 0 &&
               avfilter_graph_config(graph_.get(), nullptr) >= 0;
    }
    // Parsing leaves in these lists whatever it did not link, possibly nothing, and freeing an
    // empty list does no harm.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (!made)
        unmappable();
    // Recorded only once the graph is complete, so after a failed build the next call to map
    // builds again. source_ and sink_ belong to the graph and are not freed separately.
    input_ = input;
}

}  // namespace veltrin
