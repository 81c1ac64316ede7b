#include "VeltrinMedia/sound/EncodedSound.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinMedia/sound/SoundMix.h"
#include "VeltrinMedia/video/MovieInput.h"

namespace veltrin {

namespace {

constexpr int silenceChunk = 4096;  // samples of silence converted at a time
// The highest frequency the encoder keeps, in Hz.
constexpr int treble = 16000;
// FFmpeg's AAC encoder turns down the whole of any frame whose samples pass 0.95 (its clip
// avoidance), by as much as they pass it: a loud master decoded from a lossy source, overshooting
// full scale by 2-3 dB, plays 1.5 dB quieter throughout. Held a little under that, clipped as a
// player clips what passes full scale, the frame keeps its level: those samples are a few in a
// thousand, the peaks of a master already cut off at full scale.
constexpr float heldPeak = 0.94f;

// Holds the first `samples` of each channel of `frame`, planar float as the encoder takes it,
// within heldPeak.
void holdPeaks(AVFrame& frame, int samples) {
    for (int plane = 0; plane < frame.ch_layout.nb_channels; ++plane) {
        auto* values = reinterpret_cast<float*>(frame.extended_data[plane]);
        for (int at = 0; at < samples; ++at)
            values[at] = std::clamp(values[at], -heldPeak, heldPeak);
    }
}

[[noreturn]] void fail(const char* what, int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    throw std::runtime_error(std::string(what) + ": " + text);
}

void check(const char* what, int status) {
    if (status < 0)
        fail(what, status);
}

std::int64_t ticks(double seconds, AVRational base) {
    return std::llround(seconds / av_q2d(base));
}

FFmpegOwned<AVFrame> soundFrame(AVSampleFormat format, const AVChannelLayout& layout, int rate,
                                int samples) {
    FFmpegOwned<AVFrame> frame(av_frame_alloc());
    if (!frame)
        throw std::runtime_error("out of memory");
    frame->nb_samples = samples;
    frame->format = format;
    frame->sample_rate = rate;
    av_channel_layout_copy(&frame->ch_layout, &layout);
    check("audio buffer", av_frame_get_buffer(frame.get(), 0));
    return frame;
}

// The frame's samples from `skip` on, one pointer a plane.
std::vector<const std::uint8_t*> samplesFrom(const AVFrame* frame, std::int64_t skip) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    const std::int64_t step = av_get_bytes_per_sample(format) * (planar ? 1 : channels);
    std::vector<const std::uint8_t*> planes;
    for (int plane = 0; plane < (planar ? channels : 1); ++plane)
        planes.push_back(frame->extended_data[plane] + skip * step);
    return planes;
}

}  // namespace

EncodedSound::EncodedSound(const std::filesystem::path& path, int stream, const AudioChoice& choice,
                           double videoStart, double seconds, double gain)
    : packets_(path, stream),
      from_(ticks(videoStart, packets_.stream()->time_base)),
      seconds_(seconds),
      gain_(gain),
      peaksHeld_(choice.peaksHeld) {
    openCodecs(choice);
}

EncodedSound::~EncodedSound() {
    swr_free(&resampler_);
    if (fifo_)
        av_audio_fifo_free(fifo_);
}

void EncodedSound::openCodecs(const AudioChoice& choice) {
    // The decoder moves a piece's time past the samples it skips, knowing the stream's base.
    decoder_ = MovieInput::decoderFor(packets_.stream());
    const AVCodec* encoding = avcodec_find_encoder_by_name("aac");
    if (!decoder_ || !encoding)
        throw std::runtime_error("no audio codec");
    check("audio decoder", MovieInput::openDecoder(decoder_.get(), decoder_->codec));
    encoder_.reset(avcodec_alloc_context3(encoding));
    auto* encoder = encoder_.get();
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = static_cast<int>(choice.sampleRate);
    av_channel_layout_default(&encoder->ch_layout, static_cast<int>(choice.channels));
    encoder->bit_rate = choice.bitsPerSecond;
    encoder->time_base = {1, encoder->sample_rate};
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // MP4 keeps the decoder set-up in the header
    // As it is set by default, the encoder codes sound a listener tells apart from its source.
    // Its temporal noise shaping played a burst of hiss over speech that follows a pause over a
    // slow swing (a DC offset taken out). Keeping all up to 17 kHz, it is starved of bits by
    // broadband noise, and played white noise from a 192 kbit/s camera track 1.7 dB louder; kept
    // to 16 kHz, 0.9 dB. Its fast coder, which keeps noise's level better, plays a tone peaking
    // at -1 dBFS 4 dB quieter. Set so, its copies of the copy check's corpus lie closer to their
    // sources on the whole, none of them refused.
    encoder->cutoff = treble;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "aac_tns", "0", 0);
    check("audio encoder", avcodec_open2(encoder, encoding, &options));
    av_dict_free(&options);
    fifo_ = av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, 1);
    frame_.reset(av_frame_alloc());
    if (!fifo_ || !frame_)
        throw std::runtime_error("out of memory");
}

bool EncodedSound::next(AVPacket* packet) {
    for (;;) {
        const int status = avcodec_receive_packet(encoder_.get(), packet);
        if (status == 0)
            return true;
        if (status == AVERROR_EOF)
            return false;
        if (status != AVERROR(EAGAIN))
            fail("audio encoding", status);
        feedEncoder(packet);
    }
}

std::optional<double> EncodedSound::start() const {
    if (!placement_ || !placement_->start())
        return std::nullopt;
    return static_cast<double>(*placement_->start()) / rate_;
}

void EncodedSound::feedEncoder(AVPacket* scratch) {
    const int whole = encoder_->frame_size;
    if (av_audio_fifo_size(fifo_) >= whole)
        return encode(whole);
    if (!ended_) {
        if (readSource(scratch)) {
            decode(scratch);
            av_packet_unref(scratch);
        } else {
            decode(nullptr);
            convert(nullptr, 0, 0);
        }
        return;
    }
    if (av_audio_fifo_size(fifo_) > 0)
        return encode(av_audio_fifo_size(fifo_));
    check("audio encoding", avcodec_send_frame(encoder_.get(), nullptr));
}

bool EncodedSound::readSource(AVPacket* packet) {
    const auto to = from_ + ticks(seconds_, packets_.stream()->time_base);
    std::optional<PlayedSound::Interval> played;
    if (!ended_ && packets_.next(packet, played) && !(played && played->start >= to))
        return true;
    av_packet_unref(packet);
    ended_ = true;
    return false;
}

void EncodedSound::decode(const AVPacket* packet) {
    const int sent = avcodec_send_packet(decoder_.get(), packet);
    if (sent < 0 && sent != AVERROR_EOF)
        fail("audio decoding", sent);
    for (;;) {
        const int status = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return;
        check("audio decoding", status);
        place(frame_.get());
        av_frame_unref(frame_.get());
    }
}

void EncodedSound::place(const AVFrame* frame) {
    if (!placement_) {
        rate_ = frame->sample_rate;
        const double priming = double(encoder_->initial_padding) / encoder_->sample_rate;
        placement_.emplace(SamplePlacement::Settings{
            std::llround(seconds_ * rate_), std::llround(VideoShare::soundTimeTolerance * rate_),
            !packets_.fragmented(),
            static_cast<std::int64_t>(std::ceil((priming + VideoShare::soundLeastDelay) * rate_))});
        openResampler(frame);
    }
    std::optional<std::int64_t> start;
    if (frame->pts != AV_NOPTS_VALUE)
        start = av_rescale_q(frame->pts - from_, packets_.stream()->time_base, {1, rate_});
    const auto step = placement_->place(start, frame->nb_samples);
    addSilence(step.silence);
    convert(frame, step.skip, step.keep);
}

void EncodedSound::openResampler(const AVFrame* first) {
    const auto* encoder = encoder_.get();
    resampler_ = SoundMix::resampler(first, encoder->ch_layout, encoder->sample_fmt,
                                     encoder->sample_rate, gain_);
    check("audio conversion", swr_init(resampler_));
    silence_ = soundFrame(static_cast<AVSampleFormat>(first->format), first->ch_layout,
                          first->sample_rate, silenceChunk);
    av_samples_set_silence(silence_->extended_data, 0, silenceChunk, first->ch_layout.nb_channels,
                           static_cast<AVSampleFormat>(first->format));
}

void EncodedSound::addSilence(std::int64_t samples) {
    for (std::int64_t left = samples; left > 0; left -= silenceChunk)
        convert(silence_.get(), 0, std::min<std::int64_t>(left, silenceChunk));
}

void EncodedSound::convert(const AVFrame* frame, std::int64_t skip, std::int64_t samples) {
    if (!resampler_ || (frame && samples <= 0))
        return;
    const int count = static_cast<int>(samples);
    const int room = swr_get_out_samples(resampler_, frame ? count : 0);
    if (room <= 0)
        return;
    auto converted =
        soundFrame(encoder_->sample_fmt, encoder_->ch_layout, encoder_->sample_rate, room);
    const auto planes = frame ? samplesFrom(frame, skip) : std::vector<const std::uint8_t*>{};
    const int made = swr_convert(resampler_, converted->data, room,
                                 frame ? const_cast<const std::uint8_t**>(planes.data()) : nullptr,
                                 frame ? count : 0);
    check("audio conversion", made);
    if (peaksHeld_)
        holdPeaks(*converted, made);
    if (av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted->data), made) < made)
        throw std::runtime_error("out of memory");
}

void EncodedSound::encode(int samples) {
    auto frame =
        soundFrame(encoder_->sample_fmt, encoder_->ch_layout, encoder_->sample_rate, samples);
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame->data), samples);
    // The first sample plays where the placement put it; the muxer's edit list says so.
    const auto lead = av_rescale(placement_->start().value_or(0), encoder_->sample_rate, rate_);
    frame->pts = lead + samples_;
    samples_ += samples;
    check("audio encoding", avcodec_send_frame(encoder_.get(), frame.get()));
}

}  // namespace veltrin
