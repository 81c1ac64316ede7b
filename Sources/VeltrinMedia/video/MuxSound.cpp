/*
 * Turns the source's sound track into packets for an output stream, by one of two paths that
 * choice_.copy selects. Copying shifts and re-times the source's own packets. Encoding pulls: the
 * encoder is asked for a packet and, while it has none, source packets go through decoder,
 * resampler and sample queue until it does. Both paths read through readSource, which cuts the
 * track to the range from start_ to end_. addStream must come before the first copied packet,
 * whose length may be derived from stream_.
 */
#include "VeltrinMedia/video/MuxSound.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace veltrin {

namespace {

// Starts up to this count as 0: start_ stays 0 and untimed packets are kept rather than dropped.
constexpr double noShiftBelow = 0.001;  // seconds

[[noreturn]] void fail(const char* what, int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    throw std::runtime_error(std::string(what) + ": " + text);
}

void check(const char* what, int status) {
    if (status < 0)
        fail(what, status);
}

std::int64_t ticks(double seconds, AVRational timeBase) {
    return std::llround(seconds / av_q2d(timeBase));
}

FFmpegOwned<AVFrame> audioFrame(const AVCodecContext* encoder, int samples) {
    FFmpegOwned<AVFrame> frame(av_frame_alloc());
    frame->nb_samples = samples;
    frame->format = encoder->sample_fmt;
    frame->sample_rate = encoder->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    check("audio buffer", av_frame_get_buffer(frame.get(), 0));
    return frame;
}

}  // namespace

MuxSound::MuxSound(const VideoSource& source, const AudioChoice& choice, double videoStart,
                   double pictureSeconds)
    : choice_(choice),
      input_(source.url, MovieInput::Reading::headers),
      inputStream_(input_.stream(source.audioStream.value())) {
    for (unsigned i = 0; i < input_.context()->nb_streams; ++i)
        if (input_.stream(static_cast<int>(i)) != inputStream_)
            input_.stream(static_cast<int>(i))->discard = AVDISCARD_ALL;
    if (videoStart > noShiftBelow)
        start_ = ticks(videoStart, inputStream_->time_base);
    // Counted from start_ in the same time base: a start of 2 s and a picture of 3 s at 1/1000
    // give 2000 and 5000.
    end_ = start_ + ticks(pictureSeconds, inputStream_->time_base);
    if (!choice_.copy)
        openCodecs();
}

// Either may still be null: copying opens neither, and the resampler waits for the first decoded
// frame.
MuxSound::~MuxSound() {
    swr_free(&resampler_);
    if (fifo_)
        av_audio_fifo_free(fifo_);
}

void MuxSound::openCodecs() {
    const AVCodec* decoding = avcodec_find_decoder(inputStream_->codecpar->codec_id);
    const AVCodec* encoding = avcodec_find_encoder_by_name("aac");
    if (!decoding || !encoding)
        throw std::runtime_error("no audio codec");
    decoder_.reset(avcodec_alloc_context3(decoding));
    check("audio decoder", avcodec_parameters_to_context(decoder_.get(), inputStream_->codecpar));
    check("audio decoder", avcodec_open2(decoder_.get(), decoding, nullptr));
    encoder_.reset(avcodec_alloc_context3(encoding));
    auto* encoder = encoder_.get();
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = static_cast<int>(choice_.sampleRate);
    av_channel_layout_default(&encoder->ch_layout, static_cast<int>(choice_.channels));
    encoder->bit_rate = choice_.bitsPerSecond;
    // One tick a sample, so samples_ can serve as the timestamp directly.
    encoder->time_base = {1, encoder->sample_rate};
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // MP4 keeps the decoder set-up in the header
    check("audio encoder", avcodec_open2(encoder, encoding, nullptr));
    fifo_ = av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, 1);
    frame_.reset(av_frame_alloc());
    if (!fifo_ || !frame_)
        throw std::runtime_error("out of memory");
}

void MuxSound::addStream(AVFormatContext* output) {
    stream_ = avformat_new_stream(output, nullptr);
    if (!stream_)
        throw std::runtime_error("out of memory");
    if (choice_.copy) {
        check("audio stream", avcodec_parameters_copy(stream_->codecpar, inputStream_->codecpar));
        stream_->codecpar->codec_tag = 0;
        // The headers alone leave it unset; every AAC frame the file can hold has 1024 samples.
        if (stream_->codecpar->codec_id == AV_CODEC_ID_AAC && stream_->codecpar->frame_size == 0)
            stream_->codecpar->frame_size = 1024;
    } else {
        check("audio stream", avcodec_parameters_from_context(stream_->codecpar, encoder_.get()));
    }
    // Only a request: the muxer may set another time base when it writes the header, so packets
    // must be rescaled from timeBase() to the stream's.
    stream_->time_base = timeBase();
}

AVRational MuxSound::timeBase() const {
    return choice_.copy ? inputStream_->time_base : encoder_->time_base;
}

bool MuxSound::next(AVPacket* packet) {
    return choice_.copy ? nextCopied(packet) : nextEncoded(packet);
}

bool MuxSound::readSource(AVPacket* packet) {
    while (!ended_ && input_.read(packet)) {
        if (packet->stream_index != inputStream_->index) {
            av_packet_unref(packet);
            continue;
        }
        const bool timed = packet->pts != AV_NOPTS_VALUE;
        if (timed && packet->pts >= end_)
            break;
        // A packet that straddles start_ is dropped too, not trimmed. Untimed ones go only when
        // there is a shift, as nothing tells on which side of start_ they lie.
        if (start_ > 0 && (!timed || packet->pts < start_)) {
            av_packet_unref(packet);
            continue;
        }
        return true;
    }
    // After the break a packet past the end is still held here; ended_ then keeps later calls from
    // reading on.
    av_packet_unref(packet);
    ended_ = true;
    return false;
}

bool MuxSound::nextCopied(AVPacket* packet) {
    if (!readSource(packet))
        return false;
    // readSource drops untimed packets whenever start_ is above 0, so AV_NOPTS_VALUE is never
    // shifted into a false time.
    packet->pts -= start_;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts -= start_;
    packet->pos = -1;
    keepInOrder(packet);
    return true;
}

void MuxSound::keepInOrder(AVPacket* packet) {
    if (packet->duration <= 0)
        packet->duration = frameTicks();
    if (packet->dts == AV_NOPTS_VALUE)
        packet->dts = packet->pts;
    // With copiedEnd_ at 2048, a packet at 2040 that is 1024 long moves to 2048 and sets the end
    // to 3072; one at 2100 stays, leaving the gap. The first packet has nothing to overlap and
    // keeps its time.
    const bool overlaps =
        copiedEnd_ != AV_NOPTS_VALUE && (packet->dts == AV_NOPTS_VALUE || packet->dts < copiedEnd_);
    // AAC frames play in the order they are stored, so presentation and decode times are one.
    if (overlaps)
        packet->pts = packet->dts = copiedEnd_;
    if (packet->dts != AV_NOPTS_VALUE)
        copiedEnd_ = packet->dts + packet->duration;
}

std::int64_t MuxSound::frameTicks() const {
    const int rate = inputStream_->codecpar->sample_rate;
    if (rate <= 0)
        return 1;
    // 1024 samples at 48000 Hz are 1920 ticks of 1/90000, or 21 of 1/1000 after rounding; a coarse
    // time base or an unset frame size could give 0.
    return std::max<std::int64_t>(
        1, av_rescale_q(stream_->codecpar->frame_size, {1, rate}, inputStream_->time_base));
}

bool MuxSound::nextEncoded(AVPacket* packet) {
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

// Each call takes one step, in this order: a whole frame if enough is queued, else one more source
// packet, else the short last frame, else the null frame that makes the encoder give up its
// remaining packets and then AVERROR_EOF.
void MuxSound::feedEncoder(AVPacket* scratch) {
    const int whole = encoder_->frame_size;
    if (av_audio_fifo_size(fifo_) >= whole)
        return encode(whole);
    if (!ended_) {
        if (readSource(scratch)) {
            decode(scratch);
            av_packet_unref(scratch);
        } else {
            // The decoder is drained before the resampler, because its last frames still have to
            // pass through convert. What this adds to the queue is encoded by later calls, now
            // that ended_ is set.
            decode(nullptr);
            convert(nullptr);
        }
        return;
    }
    if (av_audio_fifo_size(fifo_) > 0)
        return encode(av_audio_fifo_size(fifo_));
    check("audio encoding", avcodec_send_frame(encoder_.get(), nullptr));
}

void MuxSound::decode(const AVPacket* packet) {
    const int sent = avcodec_send_packet(decoder_.get(), packet);
    if (sent < 0 && sent != AVERROR_EOF)
        fail("audio decoding", sent);
    // Taking out every frame after each packet leaves the decoder ready to accept the next one.
    for (;;) {
        const int status = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return;
        check("audio decoding", status);
        convert(frame_.get());
        av_frame_unref(frame_.get());
    }
}

void MuxSound::openResampler(const AVFrame* first) {
    AVChannelLayout layout{};
    if (first->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, first->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&layout, &first->ch_layout);
    auto* encoder = encoder_.get();
    const int status = swr_alloc_set_opts2(
        &resampler_, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate, &layout,
        static_cast<AVSampleFormat>(first->format), first->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    check("audio conversion", status);
    check("audio conversion", swr_init(resampler_));
}

void MuxSound::convert(const AVFrame* frame) {
    if (!resampler_) {
        if (!frame)
            return;
        openResampler(frame);
    }
    // An upper bound that includes samples held back from earlier calls: 1024 at 44100 Hz make
    // about 1115 at 48000 Hz. `made` may be less, and only that many are queued.
    const int room = swr_get_out_samples(resampler_, frame ? frame->nb_samples : 0);
    if (room <= 0)
        return;
    auto converted = audioFrame(encoder_.get(), room);
    const int made =
        swr_convert(resampler_, converted->data, room,
                    frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                    frame ? frame->nb_samples : 0);
    check("audio conversion", made);
    if (av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted->data), made) < made)
        throw std::runtime_error("out of memory");
}

void MuxSound::encode(int samples) {
    auto frame = audioFrame(encoder_.get(), samples);
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame->data), samples);
    frame->pts = samples_;
    samples_ += samples;
    check("audio encoding", avcodec_send_frame(encoder_.get(), frame.get()));
}

}  // namespace veltrin
