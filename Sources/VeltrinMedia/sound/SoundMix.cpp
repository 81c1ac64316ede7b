#include "VeltrinMedia/sound/SoundMix.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <numbers>
#include <stdexcept>
#include <string>

namespace veltrin::SoundMix {

namespace {

void check(int status) {
    if (status < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(status, text, sizeof text);
        throw std::runtime_error(std::string("sound conversion: ") + text);
    }
}

}  // namespace

SwrContext* resampler(const AVFrame* piece, const AVChannelLayout& layout, AVSampleFormat format,
                      int rate, double gain) {
    AVChannelLayout from{};
    if (piece->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&from, piece->ch_layout.nb_channels);
    else
        check(av_channel_layout_copy(&from, &piece->ch_layout));
    SwrContext* made = nullptr;
    // FFmpeg 5.1 reads the layouts it is given without writing them.
    const int status = swr_alloc_set_opts2(&made, const_cast<AVChannelLayout*>(&layout), format,
                                           rate, &from, static_cast<AVSampleFormat>(piece->format),
                                           piece->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&from);
    check(status);
    // FFmpeg's own levels, said here so that both users mix alike whatever its defaults become.
    // The largest bound its resampler takes on a mixed channel's sum of levels stands for none:
    // no layout's sum comes near it. A gain other than 1 is applied even to as many channels.
    const struct {
        const char* name;
        double value;
    } options[] = {{"center_mix_level", 1 / std::numbers::sqrt2},
                   {"surround_mix_level", 1 / std::numbers::sqrt2},
                   {"lfe_mix_level", 0},
                   {"rematrix_maxval", 1000},
                   {"rematrix_volume", gain}};
    for (const auto& option : options) {
        if (const int set = av_opt_set_double(made, option.name, option.value, 0); set < 0) {
            swr_free(&made);
            check(set);
        }
    }
    return made;
}

}  // namespace veltrin::SoundMix
