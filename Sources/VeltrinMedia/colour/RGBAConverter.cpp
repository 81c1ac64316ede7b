/*
 * Gives each picture as packed RGBA, choosing the route by its transfer tag. Standard-range
 * pictures go through a swscale context, HLG and PQ ones through a sampled table or the tone-map
 * graph. The scaler and graph are kept with the settings they were made for and rebuilt when a
 * picture or the wanted size no longer matches, while tables gather in a map.
 */
#include "VeltrinMedia/colour/RGBAConverter.h"

#include <cstring>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

namespace {

[[noreturn]] void unconvertible() {
    throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
}

// swscale's coefficients for the picture's matrix.
int matrixOf(const AVFrame* picture) {
    switch (picture->colorspace) {
        case AVCOL_SPC_BT709:
            return SWS_CS_ITU709;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
            return SWS_CS_ITU601;
        case AVCOL_SPC_FCC:
            return SWS_CS_FCC;
        case AVCOL_SPC_SMPTE240M:
            return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return SWS_CS_BT2020;
        // So 720 × 576 is read as BT.601, and 1280 × 720 as BT.709.
        default:
            // Unmarked video was made for the standard of its size.
            return picture->width >= 1280 || picture->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

bool fullRangeOf(const AVFrame* picture) {
    // The YUVJ formats mean full range by themselves, so they count as such whatever the range tag
    // says. Other formats depend on the tag, and an unmarked picture counts as limited.
    switch (picture->format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return picture->color_range == AVCOL_RANGE_JPEG;
    }
}

}  // namespace

std::vector<std::uint8_t> RGBAConverter::convert(const AVFrame* picture, std::optional<Size> size) {
    const Size output = size.value_or(Size{picture->width, picture->height});
    if (auto transfer = SDRToneMap::transferOf(picture))
        return toneMapped(picture, {*transfer, output});
    return scaled(picture, output);
}

std::vector<std::uint8_t> RGBAConverter::scaled(const AVFrame* picture, Size size) {
    Scaling wanted{picture->width,    picture->height,      picture->format,
                   matrixOf(picture), fullRangeOf(picture), size};
    if (scaling_ != wanted) {
        // Cleared before the rebuild: if no scaler can be made, the next call sees no settings and
        // tries again instead of using a null scaler.
        scaling_.reset();
        scaler_.reset(sws_getContext(
            picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
            size.width, size.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler_)
            unconvertible();
        const int* coefficients = sws_getCoefficients(wanted.matrix);
        // The source is read in its own range, and the RGBA side is full range.
        sws_setColorspaceDetails(scaler_.get(), coefficients, wanted.fullRange ? 1 : 0,
                                 coefficients, 1, 0, 1 << 16, 1 << 16);
        scaling_ = wanted;
    }
    // The cast comes first so that the whole product is worked out in size_t; 1920 × 1080 takes
    // 8294400 bytes.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size.width) * size.height * 4);
    std::uint8_t* planes[] = {rgba.data()};
    int strides[] = {size.width * 4};
    if (sws_scale(scaler_.get(), picture->data, picture->linesize, 0, picture->height, planes,
                  strides) != size.height)
        unconvertible();
    return rgba;
}

std::vector<std::uint8_t> RGBAConverter::toneMapped(const AVFrame* picture, ToneMapping wanted) {
    // The table maps pictures shown at their own size; one shown smaller goes through the graph,
    // which scales it after tone mapping.
    if (ToneMapTable::takes(picture) && wanted.output == Size{picture->width, picture->height})
        return tabled(picture, wanted.transfer);
    // The graph accepts one kind of input and writes one size, so a new transfer, output size or
    // picture layout needs a new one. Without the fits test, map would throw on a changed picture.
    if (!toneMap_ || toneMapping_ != wanted || !toneMap_->fits(picture)) {
        toneMap_.emplace(
            wanted.transfer,
            SDRToneMap::Output{wanted.output.width, wanted.output.height, AV_PIX_FMT_RGBA, true});
        // Set after the graph is made; if making it throws, toneMap_ is left empty and the next
        // call starts again.
        toneMapping_ = wanted;
    }
    const AVFrame* mapped = toneMap_->map(picture);
    auto rowBytes = static_cast<std::size_t>(wanted.output.width) * 4;
    std::vector<std::uint8_t> rgba(rowBytes * static_cast<std::size_t>(wanted.output.height));
    // The graph's rows may be padded to linesize, so they are copied one at a time into the packed
    // result.
    for (int y = 0; y < wanted.output.height; ++y)
        std::memcpy(rgba.data() + rowBytes * y, mapped->data[0] + mapped->linesize[0] * y,
                    rowBytes);
    return rgba;
}

std::vector<std::uint8_t> RGBAConverter::tabled(const AVFrame* picture, HDRTransfer transfer) {
    auto key = ToneMapTable::keyOf(picture, transfer);
    auto table = tables_.find(key);
    // A table is made at the first picture with its key and reused afterwards. The key is passed
    // twice: once to file the table under, once to construct it.
    if (table == tables_.end())
        table = tables_.try_emplace(key, key).first;
    return table->second.map(picture);
}

}  // namespace veltrin
