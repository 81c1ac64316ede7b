#include "VeltrinMedia/sound/SoundDecoder.h"

extern "C" {
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <optional>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

namespace {

[[noreturn]] void unreadable() {
    throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
}

constexpr int lowestSampleRate = 1000;  // samples per second

// A frame later than the sound given by less than this follows on: the resampler holds back a
// few samples.
constexpr double followsOn = 0.005;  // seconds

// Silence owed before a frame is given a second at a time, so a long empty edit (or a damaged
// timestamp far on) never has the player hold more.
constexpr double longestSilence = 1;  // seconds

void check(int status) {
    if (status < 0)
        unreadable();
}

AVSampleFormat sampleFormat(SoundFormat::Sample sample) {
    switch (sample) {
        case SoundFormat::Sample::uint8:
            return AV_SAMPLE_FMT_U8;
        case SoundFormat::Sample::int16:
            return AV_SAMPLE_FMT_S16;
        case SoundFormat::Sample::int32:
            return AV_SAMPLE_FMT_S32;
        case SoundFormat::Sample::float32:
            return AV_SAMPLE_FMT_FLT;
    }
    unreadable();
}

int firstSound(AVFormatContext* context) {
    int found = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (found < 0)
        unreadable();
    return found;
}

FFmpegOwned<AVCodecContext> openDecoder(const AVStream* stream) {
    auto codec = MovieInput::decoderFor(stream);
    if (!codec)
        unreadable();
    check(MovieInput::openDecoder(codec.get(), codec->codec));
    return codec;
}

}  // namespace

int SoundFormat::bytesPerFrame() const {
    return channels * av_get_bytes_per_sample(sampleFormat(sample));
}

std::uint8_t SoundFormat::silentByte() const {
    return sample == Sample::uint8 ? 0x80 : 0;
}

SoundDecoder::SoundDecoder(const std::filesystem::path& url, const SoundFormat& format)
    : format_(format),
      input_(url),
      stream_(firstSound(input_.context())),
      codec_(openDecoder(input_.stream(stream_))),
      packet_(av_packet_alloc()),
      frame_(av_frame_alloc()) {
    if (!packet_ || !frame_ || format.rate <= 0 || format.channels <= 0)
        unreadable();
    for (unsigned i = 0; i < input_.context()->nb_streams; ++i)
        if (static_cast<int>(i) != stream_)
            input_.stream(static_cast<int>(i))->discard = AVDISCARD_ALL;
}

SoundDecoder::~SoundDecoder() {
    swr_free(&resampler_);
}

void SoundDecoder::seek(double seconds) {
    auto base = input_.stream(stream_)->time_base;
    auto target = static_cast<std::int64_t>(std::floor(std::max(0.0, seconds) / av_q2d(base)));
    check(av_seek_frame(input_.context(), stream_, target, AVSEEK_FLAG_BACKWARD));
    avcodec_flush_buffers(codec_.get());
    swr_free(&resampler_);
    flushed_ = false;
    held_ = false;
    next_ = std::max(0.0, seconds);
}

std::vector<std::uint8_t> SoundDecoder::next() {
    std::vector<std::uint8_t> pcm;
    while (pcm.empty()) {
        if (!held_ && !receive())
            break;
        held_ = true;
        if (giveSilenceBefore(pcm))
            break;
        convert(pcm);
        held_ = false;
    }
    return pcm;
}

// The held frame's media time, or nothing when it has none.
std::optional<double> SoundDecoder::frameStart() const {
    if (frame_->best_effort_timestamp == AV_NOPTS_VALUE)
        return std::nullopt;
    return static_cast<double>(frame_->best_effort_timestamp) *
           av_q2d(input_.stream(stream_)->time_base);
}

// Appends up to a second of the silence between the sound given and the held frame, where the
// frame starts later; false when it follows on.
bool SoundDecoder::giveSilenceBefore(std::vector<std::uint8_t>& into) {
    const auto start = frameStart();
    if (!start || *start - next_ <= followsOn)
        return false;
    const auto samples = std::llround(std::min(*start - next_, longestSilence) * format_.rate);
    into.insert(into.end(), static_cast<std::size_t>(samples * format_.bytesPerFrame()),
                format_.silentByte());
    next_ += static_cast<double>(samples) / format_.rate;
    return true;
}

// Decodes the next frame into `frame_`; false after the last one.
bool SoundDecoder::receive() {
    av_frame_unref(frame_.get());
    for (;;) {
        int status = avcodec_receive_frame(codec_.get(), frame_.get());
        if (status == 0)
            return true;
        if (status == AVERROR_EOF)
            return false;
        if (status != AVERROR(EAGAIN))
            unreadable();
        if (flushed_)
            return false;
        if (!input_.read(packet_.get())) {
            flushed_ = true;
            check(avcodec_send_packet(codec_.get(), nullptr));
            continue;
        }
        if (packet_->stream_index == stream_)
            check(avcodec_send_packet(codec_.get(), packet_.get()));
        av_packet_unref(packet_.get());
    }
}

// Appends the held frame in `format_`, without what it repeats of the sound already given (what
// lies before the last seek's target).
void SoundDecoder::convert(std::vector<std::uint8_t>& into) {
    // Below this no recording carries sound; a header claiming it would have each frame
    // stretched tens of thousands of times over, hundreds of megabytes a frame.
    if (frame_->sample_rate < lowestSampleRate)
        unreadable();
    if (!resampler_) {
        AVChannelLayout layout;
        av_channel_layout_default(&layout, format_.channels);
        check(swr_alloc_set_opts2(&resampler_, &layout, sampleFormat(format_.sample), format_.rate,
                                  &frame_->ch_layout, static_cast<AVSampleFormat>(frame_->format),
                                  frame_->sample_rate, 0, nullptr));
        check(swr_init(resampler_));
    }
    int room = swr_get_out_samples(resampler_, frame_->nb_samples);
    check(room);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(room) * format_.bytesPerFrame());
    std::uint8_t* planes[] = {out.data()};
    int made =
        swr_convert(resampler_, planes, room,
                    const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
    check(made);
    std::size_t skip = 0;
    if (const auto start = frameStart()) {
        double early = std::clamp(next_ - *start, 0.0, static_cast<double>(made) / format_.rate);
        skip = static_cast<std::size_t>(std::llround(early * format_.rate));
    }
    next_ += static_cast<double>(static_cast<std::size_t>(made) - skip) / format_.rate;
    auto bytes = static_cast<std::size_t>(made) * format_.bytesPerFrame();
    skip *= static_cast<std::size_t>(format_.bytesPerFrame());
    into.insert(into.end(), out.begin() + static_cast<std::ptrdiff_t>(skip),
                out.begin() + static_cast<std::ptrdiff_t>(bytes));
}

}  // namespace veltrin
