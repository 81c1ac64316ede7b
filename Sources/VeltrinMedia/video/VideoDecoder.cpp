#include "VeltrinMedia/video/VideoDecoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/MovieBox.h"
#include "VeltrinMedia/video/PictureRate.h"

namespace veltrin {

namespace {

[[noreturn]] void unreadable() {
    throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
}

FFmpegOwned<AVCodecContext> openDecoder(const AVStream* stream, std::int64_t largestPicture,
                                        int threads, VideoDecoder::Pictures pictures) {
    auto codec = MovieInput::decoderFor(stream);
    if (!codec)
        unreadable();
    VideoDecoder::setUp(codec.get(), largestPicture, threads);
    if (pictures == VideoDecoder::Pictures::firstKey)
        codec->skip_frame = AVDISCARD_NONKEY;
    if (MovieInput::openDecoder(codec.get(), codec->codec) < 0)
        unreadable();
    return codec;
}

FFmpegOwned<AVPacket> newPacket() {
    FFmpegOwned<AVPacket> packet(av_packet_alloc());
    if (!packet)
        unreadable();
    return packet;
}

FFmpegOwned<AVFrame> newFrame() {
    FFmpegOwned<AVFrame> frame(av_frame_alloc());
    if (!frame)
        unreadable();
    return frame;
}

}  // namespace

VideoDecoder::VideoDecoder(const VideoSource& source, std::int64_t largestPicture, int threads,
                           Pictures pictures)
    : input_(source.url, MovieInput::Reading::headers),
      stream_(source.videoStream),
      fragmented_(source.fragmented),
      codec_(openDecoder(input_.stream(source.videoStream), largestPicture, threads, pictures)),
      packet_(newPacket()),
      frame_(newFrame()),
      firstKeyOnly_(pictures == Pictures::firstKey),
      held_(MovieEdits::heldStretches(MovieBox::read(source.url), trackID())) {}

void VideoDecoder::setUp(AVCodecContext* codec, std::int64_t largestPicture, int threads) {
    codec->thread_count = threads;
    // Damaged pictures are handed out marked, so they can be refused rather than concealed.
    codec->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
    if (largestPicture > 0)
        codec->max_pixels = largestPicture;
}

const AVFrame* VideoDecoder::next(double& seconds) {
    do {
        if (!receive())
            return nullptr;
        auto time = frame_->best_effort_timestamp;
        seconds = time == AV_NOPTS_VALUE
                      ? std::numeric_limits<double>::quiet_NaN()
                      : static_cast<double>(time) * av_q2d(input_.stream(stream_)->time_base);
    } while (heldOver(seconds));
    return frame_.get();
}

// The next picture out of the decoder into `frame_`; false after the last one.
bool VideoDecoder::receive() {
    av_frame_unref(frame_.get());
    for (;;) {
        int status = avcodec_receive_frame(codec_.get(), frame_.get());
        if (status == AVERROR_EOF) {
            checkNothingLost(true);
            return false;
        }
        if (status == 0)
            break;
        if (status != AVERROR(EAGAIN))
            played_.failed();
        else if (!feed())
            unreadable();
        checkNothingLost(false);
    }
    played_.cameOut(frame_->pts);
    if ((frame_->flags & AV_FRAME_FLAG_CORRUPT) || frame_->decode_error_flags != 0)
        unreadable();
    return true;
}

// Whether a freeze-frame edit shows the picture before the one at `seconds` in its place: the
// picture at a stretch's start is shown to its end. A picture within a millisecond of either
// end is taken to lie there.
bool VideoDecoder::heldOver(double seconds) const {
    return std::any_of(held_.begin(), held_.end(), [seconds](const MovieEdits::Stretch& held) {
        return seconds > held.start + VideoShare::frameTimeTolerance &&
               seconds < held.start + held.seconds - VideoShare::frameTimeTolerance;
    });
}

void VideoDecoder::seek(double seconds) {
    auto base = input_.stream(stream_)->time_base;
    auto target = static_cast<std::int64_t>(std::floor(seconds / av_q2d(base)));
    if (av_seek_frame(input_.context(), stream_, target, AVSEEK_FLAG_BACKWARD) < 0)
        unreadable();
    avcodec_flush_buffers(codec_.get());
    played_.clear();
    flushed_ = false;
    keySent_ = false;
}

std::optional<double> VideoDecoder::meanSpacing() const {
    return PictureRate::meanSpacing(*input_.stream(stream_), fragmented_);
}

std::uint32_t VideoDecoder::trackID() const {
    return static_cast<std::uint32_t>(input_.stream(stream_)->id);
}

void VideoDecoder::checkNothingLost(bool drained) const {
    if (played_.lost(drained))
        unreadable();
}

// Sends the decoder the next packet of the picture stream, or the end of the stream (also
// after the first key picture when that alone is decoded); false once the end was sent. A packet
// the decoder fails on is counted as sent all the same: what the failure cost shows in the
// pictures that come out.
bool VideoDecoder::feed() {
    if (flushed_)
        return false;
    while (!(firstKeyOnly_ && keySent_) && input_.read(packet_.get())) {
        if (packet_->stream_index != stream_) {
            av_packet_unref(packet_.get());
            continue;
        }
        if (packet_->flags & AV_PKT_FLAG_CORRUPT)
            unreadable();
        played_.sent(packet_->pts, packet_->pos, !(packet_->flags & AV_PKT_FLAG_DISCARD));
        if (avcodec_send_packet(codec_.get(), packet_.get()) < 0)
            played_.failed();
        keySent_ = keySent_ || (packet_->flags & AV_PKT_FLAG_KEY);
        av_packet_unref(packet_.get());
        return true;
    }
    flushed_ = true;
    if (avcodec_send_packet(codec_.get(), nullptr) < 0)
        played_.failed();
    return true;
}

}  // namespace veltrin
