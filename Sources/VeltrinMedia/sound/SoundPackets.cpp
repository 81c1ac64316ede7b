/*
 * Reads a movie's packets in order and passes on those of one sound stream, each given a time and
 * a length before it is judged for what plays of it. Whether the movie is fragmented, settled on
 * opening, decides how that is judged and whether discard flags stay. The end of each packet is
 * kept, as the next may need it for its start.
 */
#include "VeltrinMedia/sound/SoundPackets.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/video/tables/MovieEdits.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/MovieBox.h"

namespace veltrin {

namespace {

constexpr int aacFrame = 1024;
// Times and lengths beyond this (ticks) come only from damaged tables; within it, sums of a
// few of them cannot overflow.
constexpr std::int64_t farthest = std::int64_t{1} << 60;

// A packet's length when the demuxer gives none: one frame of the stream's codec.
std::int64_t frameTicks(const AVStream* stream) {
    const auto* sound = stream->codecpar;
    const int samples = sound->frame_size > 0 ? sound->frame_size
                                              : (sound->codec_id == AV_CODEC_ID_AAC ? aacFrame : 0);
    if (sound->sample_rate <= 0)
        return 0;
    // Rounded to the nearest tick: 1024 samples at 48000 per second are 1024 ticks of 1/48000 s,
    // but 21 of 1/1000 s.
    return av_rescale_q(samples, {1, sound->sample_rate}, stream->time_base);
}

}  // namespace

SoundPackets::SoundPackets(const std::filesystem::path& path, int stream)
    : input_(path, MovieInput::Reading::headers),
      stream_(input_.stream(stream)),
      fragmented_(MovieEdits::isFragmented(MovieBox::read(path))),
      played_(fragmented_ ? PlayedSound::Reading::inOrder : PlayedSound::Reading::edited),
      frameTicks_(frameTicks(stream_)) {
    for (unsigned i = 0; i < input_.context()->nb_streams; ++i)
        if (input_.stream(static_cast<int>(i)) != stream_)
            input_.stream(static_cast<int>(i))->discard = AVDISCARD_ALL;
}

bool SoundPackets::next(AVPacket* packet, std::optional<PlayedSound::Interval>& played) {
    while (input_.read(packet)) {
        if (packet->stream_index == stream_->index) {
            played = played_.play(facts(packet));
            return true;
        }
        av_packet_unref(packet);
    }
    return false;
}

PlayedSound::Packet SoundPackets::facts(AVPacket* packet) {
    if (packet->duration <= 0)
        packet->duration = frameTicks_;
    // A packet with neither time starts where the last one ended, or at 0 when it is the first.
    if (packet->pts == AV_NOPTS_VALUE)
        packet->pts = packet->dts != AV_NOPTS_VALUE ? packet->dts : end_;
    if (packet->dts == AV_NOPTS_VALUE)
        packet->dts = packet->pts;
    if (packet->pts < -farthest || packet->pts > farthest || packet->duration > farthest)
        throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
    // Summed only after the range check, so it cannot overflow.
    end_ = packet->pts + packet->duration;
    PlayedSound::Packet facts{packet->pts, packet->duration,
                              (packet->flags & AV_PKT_FLAG_DISCARD) != 0, std::nullopt};
    // Cleared only once the facts hold the flag, so PlayedSound still learns of it.
    if (fragmented_)
        packet->flags &= ~AV_PKT_FLAG_DISCARD;
    std::size_t size = 0;
    const auto* skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    const int rate = stream_->codecpar->sample_rate;
    // The first four bytes count the samples to drop from the packet's start: 1024 at 48000 per
    // second are 1920 ticks of 1/90000 s.
    if (skip && size >= 4 && rate > 0)
        facts.skip = av_rescale_q(AV_RL32(skip), {1, rate}, stream_->time_base);
    return facts;
}

}  // namespace veltrin
