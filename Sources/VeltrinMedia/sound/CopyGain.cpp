#include "VeltrinMedia/sound/CopyGain.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "VeltrinMedia/sound/EncodedSound.h"
#include "VeltrinMedia/sound/FFmpegStatus.h"
#include "VeltrinMedia/sound/MixGain.h"
#include "VeltrinMedia/video/MovieInput.h"

namespace veltrin::CopyGain {

namespace {

// A mix peaking under this (-10 dBFS) plays under full scale in AAC too: the most AAC was measured
// to add to a peak is 7 dB, for square waves.
constexpr double quietPeak = 0.316;
// Each lowering brings the copy's peak to MixGain's ceiling, 1 dB under full scale, so one is
// enough but where the encoder's noise alone moves a peak by that much.
constexpr int hearings = 3;

using FFmpegStatus::check;

int channelsOf(const std::filesystem::path& path, int stream) {
    MovieInput input(path, MovieInput::Reading::headers);
    return input.stream(stream)->codecpar->ch_layout.nb_channels;
}

// The highest sample a player decodes of what `sound` encodes: the encoder's priming left out, as
// the copy's edit list leaves it out, and its padding past the last sample.
class DecodedPeak {
  public:
    explicit DecodedPeak(const AVCodecContext* encoder)
        : padding_(encoder->initial_padding), frame_(av_frame_alloc()) {
        const AVCodec* codec = avcodec_find_decoder(encoder->codec_id);
        if (!codec || !frame_)
            throw std::runtime_error("no audio decoder");
        decoder_.reset(avcodec_alloc_context3(codec));
        std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> parameters(
            avcodec_parameters_alloc(),
            [](AVCodecParameters* made) { avcodec_parameters_free(&made); });
        if (!decoder_ || !parameters)
            throw std::runtime_error("out of memory");
        check("audio decoder", avcodec_parameters_from_context(parameters.get(), encoder));
        check("audio decoder", avcodec_parameters_to_context(decoder_.get(), parameters.get()));
        check("audio decoder", avcodec_open2(decoder_.get(), codec, nullptr));
    }

    // Decodes `packet` (nothing: the end) of a sound whose first `played` samples play.
    void add(AVPacket* packet, std::int64_t played) {
        if (packet)
            av_packet_free_side_data(packet);  // its priming is counted here, not skipped
        check("audio decoding", avcodec_send_packet(decoder_.get(), packet));
        while (avcodec_receive_frame(decoder_.get(), frame_.get()) == 0) {
            take(frame_.get(), played);
            av_frame_unref(frame_.get());
        }
    }

    double peak() const { return peak_; }

  private:
    void take(const AVFrame* frame, std::int64_t played) {
        const auto from = std::clamp<std::int64_t>(padding_ - decoded_, 0, frame->nb_samples);
        const auto to =
            std::clamp<std::int64_t>(padding_ + played - decoded_, from, frame->nb_samples);
        decoded_ += frame->nb_samples;
        for (int channel = 0; channel < frame->ch_layout.nb_channels; ++channel) {
            const auto* samples = reinterpret_cast<const float*>(frame->extended_data[channel]);
            for (auto at = from; at < to; ++at)
                peak_ = std::max<double>(peak_, std::abs(samples[at]));
        }
    }

    std::int64_t padding_;
    std::int64_t decoded_ = 0;
    double peak_ = 0;
    FFmpegOwned<AVCodecContext> decoder_;
    FFmpegOwned<AVFrame> frame_;
};

double copyPeak(const std::filesystem::path& path, int stream, const AudioChoice& choice,
                double videoStart, double seconds, double gain) {
    EncodedSound sound(path, stream, choice, videoStart, seconds, gain);
    DecodedPeak decoded(sound.encoder());
    FFmpegOwned<AVPacket> packet(av_packet_alloc());
    if (!packet)
        throw std::runtime_error("out of memory");
    while (sound.next(packet.get())) {
        decoded.add(packet.get(), sound.samples());
        av_packet_unref(packet.get());
    }
    decoded.add(nullptr, sound.samples());
    return decoded.peak();
}

}  // namespace

double of(const std::filesystem::path& path, int stream, const AudioChoice& choice,
          double videoStart, double seconds) {
    if (channelsOf(path, stream) <= choice.channels)
        return 1;
    const double mixPeak = MixGain::peak(path, stream, videoStart);
    double gain = MixGain::of(mixPeak);
    if (mixPeak * gain < quietPeak)
        return gain;
    for (int hearing = 0; hearing < hearings; ++hearing) {
        const double peak = copyPeak(path, stream, choice, videoStart, seconds, gain);
        if (peak < 1)
            break;
        gain *= MixGain::ceiling / peak;
    }
    return gain;
}

}  // namespace veltrin::CopyGain
