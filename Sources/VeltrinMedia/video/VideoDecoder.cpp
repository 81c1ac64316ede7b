#include "VeltrinMedia/video/VideoDecoder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <unordered_set>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/MovieBox.h"
#include "VeltrinMedia/video/PictureRate.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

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

// A picture of `width` x `height` in `format` as the decoding budget weighs it: its samples by
// its format's.
DecodingBudget::Picture weighed(int width, int height, AVPixelFormat format) {
    DecodingBudget::Picture picture;
    picture.width = static_cast<std::uint64_t>(std::max(width, 0));
    picture.height = static_cast<std::uint64_t>(std::max(height, 0));
    const auto* description = av_pix_fmt_desc_get(format);
    if (!description)
        return picture;
    const bool colour =
        description->nb_components >= 3 && !(description->flags & AV_PIX_FMT_FLAG_PAL);
    const auto chroma =
        std::uint64_t{8} >> (description->log2_chroma_w + description->log2_chroma_h);
    picture.samplesPerFourPixels = colour ? 4 + chroma : 4;
    picture.bits = static_cast<std::uint64_t>(std::max(description->comp[0].depth, 0));
    return picture;
}

// `frame` as the decoding budget weighs it: the size `codec` decoded it at, however small it
// comes out cropped.
DecodingBudget::Picture weighed(const AVFrame& frame, const AVCodecContext& codec) {
    return weighed(std::max(frame.width, codec.coded_width),
                   std::max(frame.height, codec.coded_height),
                   static_cast<AVPixelFormat>(frame.format));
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

// Where the samples of the picture track run on, when its edits make the demuxer jump within
// it: nothing for a fragmented movie (FFmpeg follows no edits of one), a track of one edit or
// tables that cannot be followed.
std::optional<SampleRuns> runsOf(const std::vector<std::uint8_t>& moov, std::uint32_t track,
                                 bool fragmented) {
    if (fragmented || MovieEdits::editStarts(moov, track, 1).empty())
        return std::nullopt;
    auto starts = MovieEdits::sampleStarts(moov, track, SampleRuns::mostSamples);
    if (!starts)
        return std::nullopt;
    return SampleRuns(std::move(*starts));
}

// What decoding once every sample `stream`'s index holds weighs at the least (each sample once,
// however many edits send it), as pictures coded as `codec` opened them.
std::uint64_t onceWeight(AVStream* stream, const AVCodecContext& codec) {
    std::unordered_set<std::int64_t> samples;
    std::uint64_t bytes = 0;
    for (int i = 0; i < avformat_index_get_entries_count(stream); ++i) {
        const auto* entry = avformat_index_get_entry(stream, i);
        if (entry && samples.insert(entry->pos).second)
            bytes += static_cast<std::uint64_t>(std::max(entry->size, 0));
    }
    const auto coded = weighed(std::max(codec.coded_width, codec.width),
                               std::max(codec.coded_height, codec.height), codec.pix_fmt);
    return DecodingBudget::onceWeight(samples.size(), bytes, coded);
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
      firstKeyOnly_(pictures == Pictures::firstKey) {
    const auto moov = MovieBox::read(source.url);
    held_ = MovieEdits::heldStretches(moov, trackID());
    runs_ = runsOf(moov, trackID(), fragmented_);
    if (!runs_)
        return;
    // Only a track of several edits has pictures decoded again to weigh, and an allowance to
    // read from its index.
    once_ = onceWeight(input_.stream(stream_), *codec_);
    budget_ = DecodingBudget(once_);
    planPasses(moov);
}

// The steps the decoder takes on what the demuxer sends for the track's edits, from the entries
// of the index the demuxer made for them; none (every sample sent is decoded) when an entry lies
// where the track has no sample or the track's times cannot be read.
void VideoDecoder::planPasses(const std::vector<std::uint8_t>& moov) {
    auto presented = MovieEdits::compositionTimes(moov, trackID(), SampleRuns::mostSamples);
    if (!presented)
        return;
    auto* stream = input_.stream(stream_);
    const int entries = avformat_index_get_entries_count(stream);
    std::vector<EditPasses::Sent> sent;
    sent.reserve(static_cast<std::size_t>(std::max(entries, 0)));
    for (int i = 0; i < entries; ++i) {
        const auto* entry = avformat_index_get_entry(stream, i);
        const auto sample = entry ? runs_->sampleAt(entry->pos) : std::nullopt;
        if (!sample)
            return;
        sent.push_back({*sample, !(entry->flags & AVINDEX_DISCARD_FRAME)});
    }
    steps_ = EditPasses::steps(sent, *presented);
    sent_ = std::move(sent);
    presented_ = std::move(*presented);
    decodes_.assign(presented_.size(), 0);
}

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
        // The time each picture's own packet gave it. FFmpeg's best guess turns to decoding
        // times for good once presentation times have gone back more often than they, and a pass
        // that plays edits on makes them go back at every edit, by the pictures each is sent
        // before its start.
        auto time = frame_->pts != AV_NOPTS_VALUE ? frame_->pts : frame_->best_effort_timestamp;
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
            if (!restarting_)
                return false;
            avcodec_flush_buffers(codec_.get());
            played_.clear();
            restarting_ = false;
            continue;
        }
        if (status == 0 && counted())
            break;
        if (status == 0) {
            av_frame_unref(frame_.get());
            continue;
        }
        if (status != AVERROR(EAGAIN))
            played_.failed();
        else if (!feed())
            unreadable();
        checkNothingLost(false);
    }
    if ((frame_->flags & AV_FRAME_FLAG_CORRUPT) || frame_->decode_error_flags != 0)
        unreadable();
    return true;
}

// Whether the picture in `frame_` plays, counted against the decoding budget; stops a movie
// whose decoding passes what its played pictures allow.
bool VideoDecoder::counted() {
    budget_.gaveBack(weighed(*frame_, *codec_));
    plays_ = played_.cameOut(frame_->reordered_opaque);
    return plays_ || firstKeyOnly_;
}

void VideoDecoder::overspent() const {
    char why[120];
    std::snprintf(why, sizeof why, "%.1f s of one core decoding pictures again, %.1f s allowed",
                  budget_.spentSeconds(), budget_.allowedSeconds());
    stopDecodingFarMore(why);
}

void VideoDecoder::stopDecodingFarMore(const char* why) {
    const auto line = std::string("decoding bound: ") + why + '\n';
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
    throw VeltrinError(FailureKind::refusal, Refusals::videoDecodesFarMore);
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
    av_packet_unref(packet_.get());
    ended_ = waiting_ = restarting_ = keySent_ = false;
    if (runs_)
        runs_->forget();
    // A pass of its own: the steps are planned again from where the demuxer landed.
    budget_ = DecodingBudget(once_);
    std::fill(decodes_.begin(), decodes_.end(), 0);
    decodesAt_.clear();
    steps_.clear();
    nextEntry_ = sent_.size();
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
// after the first key picture when that alone is decoded); false once the end was sent. A
// packet that starts a run of its own waits while the decoder is sent the end of the run before
// it, and hands out that run's last pictures. A packet the decoder fails on is counted as sent
// all the same: what the failure cost shows in the pictures that come out.
bool VideoDecoder::feed() {
    if (ended_ || restarting_)
        return false;
    if (!waiting_) {
        if ((firstKeyOnly_ && keySent_) || !readPacket()) {
            ended_ = true;
            send(nullptr);
            return true;
        }
        const auto step = planned(*packet_);
        if (step == EditPasses::Step::pass) {
            av_packet_unref(packet_.get());
            return true;
        }
        waiting_ = true;
        const bool newRun =
            step ? step == EditPasses::Step::restart
                 : runs_ && runs_->startsRun(packet_->pos, packet_->flags & AV_PKT_FLAG_KEY);
        if (newRun) {
            restarting_ = true;
            send(nullptr);
            return true;
        }
    }
    if (givesUp_ && givesUp_())
        throw OutOfPatience();
    const bool plays = !(packet_->flags & AV_PKT_FLAG_DISCARD);
    // The decoder gives back every picture it decodes, told by its packet's number, so that
    // each is weighed at the size it was coded at; those that do not play are passed over here.
    packet_->flags &= ~AV_PKT_FLAG_DISCARD;
    codec_->reordered_opaque = ++handed_;
    played_.sent(handed_, plays);
    budget_.handed(static_cast<std::uint64_t>(packet_->size), decodedBefore(*packet_));
    if (budget_.spent())
        overspent();
    send(packet_.get());
    keySent_ = keySent_ || (packet_->flags & AV_PKT_FLAG_KEY);
    av_packet_unref(packet_.get());
    waiting_ = false;
    return true;
}

// The step planned for `packet`, the next the demuxer sent of the picture stream; nothing where
// no steps are planned. After a seek the entry it is is found again by its place and time, and
// the steps are planned anew from there; a packet that is not the entry planned for ends the
// plan, and the decoder begins afresh at it.
std::optional<EditPasses::Step> VideoDecoder::planned(const AVPacket& packet) {
    auto* stream = input_.stream(stream_);
    const auto isEntry = [&](std::size_t index) {
        const auto* entry = avformat_index_get_entry(stream, static_cast<int>(index));
        return entry && entry->pos == packet.pos && entry->timestamp == packet.dts;
    };
    if (steps_.empty() && nextEntry_ >= sent_.size() && !sent_.empty()) {
        for (std::size_t index = 0; index < sent_.size(); ++index) {
            if (!isEntry(index))
                continue;
            const std::span<const EditPasses::Sent> rest(sent_.data() + index,
                                                         sent_.size() - index);
            steps_ = EditPasses::steps(rest, presented_);
            stepsFrom_ = nextEntry_ = index;
            break;
        }
        if (steps_.empty())
            sent_.clear();
    }
    if (steps_.empty())
        return std::nullopt;
    if (nextEntry_ >= sent_.size() || !isEntry(nextEntry_)) {
        // What follows is decoded as the demuxer sends it, afresh from here.
        steps_.clear();
        sent_.clear();
        return EditPasses::Step::restart;
    }
    return steps_[nextEntry_++ - stepsFrom_];
}

// How often the picture of `packet` was decoded before in this pass, counted with it; 0 for a
// track of one edit, whose samples the demuxer sends once each.
unsigned VideoDecoder::decodedBefore(const AVPacket& packet) {
    std::uint8_t* count = nullptr;
    if (!sent_.empty() && nextEntry_ > 0 && sent_[nextEntry_ - 1].sample < decodes_.size()) {
        count = &decodes_[sent_[nextEntry_ - 1].sample];
    } else if (runs_) {
        count = &decodesAt_[packet.pos];
    } else {
        return 0;
    }
    const unsigned before = *count;
    if (*count < std::numeric_limits<std::uint8_t>::max())
        ++*count;
    return before;
}

// The picture stream's next packet into `packet_`; false at the end of the file.
bool VideoDecoder::readPacket() {
    while (input_.read(packet_.get())) {
        if (packet_->stream_index == stream_) {
            if (packet_->flags & AV_PKT_FLAG_CORRUPT)
                unreadable();
            return true;
        }
        av_packet_unref(packet_.get());
    }
    return false;
}

void VideoDecoder::send(const AVPacket* packet) {
    if (avcodec_send_packet(codec_.get(), packet) < 0)
        played_.failed();
}

}  // namespace veltrin
