#include "VeltrinMedia/sound/MuxSound.h"

#include <cmath>
#include <stdexcept>

#include "VeltrinMedia/sound/CopyGain.h"
#include "VeltrinMedia/sound/FFmpegStatus.h"

namespace veltrin {

namespace {

constexpr double noShiftWithin = 0.001;  // seconds

using FFmpegStatus::check;

}  // namespace

MuxSound::MuxSound(const VideoSource& source, AudioChoice choice, double videoStart,
                   double seconds) {
    const int index = source.audioStream.value();
    // A fragmented movie's edit moves its tracks' times alone, so its first picture may come
    // before 0 (the media its edit starts after is shown first), and the sound with it.
    const double start = std::abs(videoStart) > noShiftWithin ? videoStart : 0;
    if (choice.copy)
        copied_ = CopiedSound::plan(source.url, index, start, seconds);
    if (!copied_)
        encoded_ =
            std::make_unique<EncodedSound>(source.url, index, choice, start, seconds,
                                           CopyGain::of(source.url, index, choice, start, seconds));
}

void MuxSound::addStream(AVFormatContext* output) {
    stream_ = avformat_new_stream(output, nullptr);
    if (!stream_)
        throw std::runtime_error("out of memory");
    if (copied_) {
        const auto* input = copied_->input()->codecpar;
        check("audio stream", avcodec_parameters_copy(stream_->codecpar, input));
        stream_->codecpar->codec_tag = 0;
        // The headers alone leave it unset; every AAC frame the file can hold has 1024 samples.
        if (stream_->codecpar->codec_id == AV_CODEC_ID_AAC && stream_->codecpar->frame_size == 0)
            stream_->codecpar->frame_size = 1024;
    } else {
        check("audio stream",
              avcodec_parameters_from_context(stream_->codecpar, encoded_->encoder()));
    }
    stream_->time_base = timeBase();
}

AVRational MuxSound::timeBase() const {
    return copied_ ? copied_->input()->time_base : encoded_->encoder()->time_base;
}

bool MuxSound::next(AVPacket* packet) {
    const bool more = copied_ ? copied_->next(packet) : encoded_->next(packet);
    if (more && !firstPacket_)
        firstPacket_ = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    return more;
}

std::optional<MuxSound::LateStart> MuxSound::lateStart() const {
    const auto start = copied_ ? copied_->start() : encoded_->start();
    if (!start || *start <= 0 || !firstPacket_)
        return std::nullopt;
    const double first = static_cast<double>(*firstPacket_) * av_q2d(timeBase());
    return LateStart{*start, *start - first};
}

}  // namespace veltrin
