#include "VeltrinMedia/sound/HeardSound.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "VeltrinMedia/sound/FFmpegStatus.h"
#include "VeltrinMedia/sound/SoundMix.h"
#include "VeltrinMedia/video/MovieInput.h"

namespace veltrin {

namespace {

// Below this no recording carries sound; a header claiming it would have each piece
// stretched thousands of times over.
constexpr int lowestRate = 1000;
// A piece that starts this far (seconds) from where the one before it ended is a join.
constexpr double joinGap = 0.001;
// The player puts a piece back in place once it is this far (seconds) from its time.
constexpr double placedWithin = 0.001;
// Longer silences are given a second at a time, so that neither the resampler nor the
// samples kept ever hold more.
constexpr double longestSilence = 1;
// The resampler's filter, in taps at the lower rate: long enough that what lies above half the
// rate heard (a source's 16 to 20 kHz) is gone, 40 dB or more, before it would fold back into
// the bands a listener hears (FFmpeg's 32 taps fold 17 kHz to 15 kHz only 26 dB down, where a
// copy cut off at 16 kHz has nothing, and a sweep through it would sound like a dropout).
constexpr int filterTaps = 128;

using FFmpegStatus::check;

FFmpegOwned<AVCodecContext> decoderFor(const AVStream* stream) {
    auto decoder = MovieInput::decoderFor(stream);
    if (!decoder)
        throw std::runtime_error("no decoder for the sound");
    check("sound decoder", MovieInput::openDecoder(decoder.get(), decoder->codec));
    return decoder;
}

bool sameFormat(const AVFrame* a, const AVFrame* b) {
    return a->sample_rate == b->sample_rate && a->format == b->format &&
           av_channel_layout_compare(&a->ch_layout, &b->ch_layout) == 0;
}

FFmpegOwned<AVFrame> silenceLike(const AVFrame* piece) {
    FFmpegOwned<AVFrame> silence(av_frame_alloc());
    if (!silence)
        throw std::runtime_error("out of memory");
    silence->format = piece->format;
    silence->sample_rate = piece->sample_rate;
    silence->nb_samples = static_cast<int>(longestSilence * piece->sample_rate);
    check("sound conversion", av_channel_layout_copy(&silence->ch_layout, &piece->ch_layout));
    check("sound conversion", av_frame_get_buffer(silence.get(), 0));
    av_samples_set_silence(silence->extended_data, 0, silence->nb_samples,
                           piece->ch_layout.nb_channels,
                           static_cast<AVSampleFormat>(piece->format));
    return silence;
}

}  // namespace

HeardSound::HeardSound(const std::filesystem::path& path, int stream, double origin, double gain)
    : packets_(path, stream),
      origin_(origin),
      gain_(gain),
      decoder_(decoderFor(packets_.stream())),
      packet_(av_packet_alloc()),
      piece_(av_frame_alloc()) {
    if (!packet_ || !piece_)
        throw std::runtime_error("out of memory");
}

HeardSound::~HeardSound() {
    swr_free(&resampler_);
}

void HeardSound::reach(std::int64_t to) {
    while (!ended_ && placed() < to)
        readMore();
}

std::array<std::vector<float>, HeardSound::channels> HeardSound::take(std::int64_t from,
                                                                      std::int64_t to) {
    reach(to);
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(to - from, 0));
    std::array<std::vector<float>, channels> taken;
    for (auto& channel : taken)
        channel.assign(count, 0.0f);
    for (auto at = std::max(from, base_); at < std::min(to, placed()); ++at)
        for (int channel = 0; channel < channels; ++channel)
            taken[channel][static_cast<std::size_t>(at - from)] =
                samples_[static_cast<std::size_t>((at - base_) * channels + channel)];
    return taken;
}

void HeardSound::release(std::int64_t before) {
    const auto gone = std::clamp<std::int64_t>(before - base_, 0, placed() - base_);
    samples_.erase(samples_.begin(), samples_.begin() + gone * channels);
    base_ += gone;
}

std::vector<std::int64_t> HeardSound::takeJoins() {
    return std::exchange(joins_, {});
}

void HeardSound::readMore() {
    const auto before = placed();
    while (placed() == before && !ended_) {
        if (held_) {
            held_ = !placeHeld();
        } else if (receive()) {
            held_ = true;
        } else {
            if (resampler_)
                convert(nullptr, std::nullopt);
            ended_ = true;
        }
    }
}

// A piece the decoder cannot make is left out and the sound goes on, as FFmpeg's player does.
bool HeardSound::receive() {
    for (;;) {
        av_frame_unref(piece_.get());
        const int status = avcodec_receive_frame(decoder_.get(), piece_.get());
        if (status >= 0 && piece_->sample_rate >= lowestRate && piece_->nb_samples > 0)
            return true;
        if (status == AVERROR_EOF)
            return false;
        if (status != AVERROR(EAGAIN))
            continue;
        if (flushed_)
            return false;
        std::optional<PlayedSound::Interval> played;
        if (!packets_.next(packet_.get(), played)) {
            flushed_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
        } else {
            avcodec_send_packet(decoder_.get(), packet_.get());
            av_packet_unref(packet_.get());
        }
    }
}

bool HeardSound::placeHeld() {
    const auto* piece = piece_.get();
    openResampler(piece);
    const auto start = startOf(piece);
    const double reached = origin_ + static_cast<double>(placed()) / rate;
    if (start && *start - reached > longestSilence) {
        fillSilence(reached);
        return false;
    }
    if (start)
        noteJoin(*start);
    convert(piece, start);
    if (start)
        expected_ = *start + static_cast<double>(piece->nb_samples) / piece->sample_rate;
    return true;
}

std::optional<double> HeardSound::startOf(const AVFrame* piece) const {
    if (piece->pts == AV_NOPTS_VALUE)
        return std::nullopt;
    const double start = static_cast<double>(piece->pts) * av_q2d(packets_.stream()->time_base);
    if (packets_.fragmented() && expected_)
        return std::max(start, *expected_);
    return start;
}

void HeardSound::noteJoin(double start) {
    if (!expected_ || std::abs(start - *expected_) > joinGap)
        joins_.push_back(std::llround((start - origin_) * rate));
}

void HeardSound::openResampler(const AVFrame* piece) {
    if (resampler_ && sameFormat(silence_.get(), piece))
        return;
    if (resampler_)
        convert(nullptr, std::nullopt);
    swr_free(&resampler_);
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    resampler_ = SoundMix::resampler(piece, stereo, AV_SAMPLE_FMT_FLT, rate, gain_);
    // Times are followed by filling and trimming alone, from where this resampler starts
    // (counted in the input's samples).
    av_opt_set_double(resampler_, "async", 1, 0);
    av_opt_set_double(resampler_, "min_hard_comp", placedWithin, 0);
    av_opt_set_int(resampler_, "first_pts", placed() * piece->sample_rate / rate, 0);
    av_opt_set_int(resampler_, "filter_size", filterTaps, 0);
    check("sound conversion", swr_init(resampler_));
    silence_ = silenceLike(piece);
}

void HeardSound::fillSilence(double at) {
    convert(silence_.get(), at);
}

void HeardSound::convert(const AVFrame* piece, std::optional<double> start) {
    if (start) {
        const auto inputRate = silence_->sample_rate;
        swr_next_pts(resampler_, std::llround((*start - origin_) * inputRate * rate));
    }
    const int count = piece ? piece->nb_samples : 0;
    const int room = swr_get_out_samples(resampler_, count);
    check("sound conversion", room);
    const auto at = samples_.size();
    samples_.resize(at + static_cast<std::size_t>(room) * channels);
    auto* out = reinterpret_cast<std::uint8_t*>(samples_.data() + at);
    const int made = swr_convert(
        resampler_, &out, room,
        piece ? const_cast<const std::uint8_t**>(piece->extended_data) : nullptr, count);
    samples_.resize(at + static_cast<std::size_t>(std::max(made, 0)) * channels);
    check("sound conversion", made);
}

}  // namespace veltrin
