#include "VeltrinMedia/video/MovieMux.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinCore/video/tables/MovieEdits.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/sound/MuxSound.h"
#include "VeltrinMedia/video/MovieBox.h"
#include "VeltrinMedia/video/PlainFileInput.h"

namespace veltrin {

namespace {

std::string textOf(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

// The encoder's Matroska stream, read as Matroska only and from plain files only.
FFmpegOwned<AVFormatContext> openEncoded(const std::filesystem::path& path) {
    auto input = openPlainFile(path, "matroska");
    if (!input)
        throw VeltrinError(FailureKind::refusal, Refusals::videoEncodeFailed);
    return input;
}

// The encoded pictures, each stamped anew on the grid: presentation at its frame slot, decode
// times one slot apart in file order, held back by the deepest reordering the stream shows so
// that no picture is decoded after it is shown.
class GridVideo {
  public:
    GridVideo(const std::filesystem::path& path, AVRational grid) : path_(path), grid_(grid) {
        auto input = openEncoded(path);
        index_ = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index_ < 0)
            throw VeltrinError(FailureKind::refusal, Refusals::videoEncodeFailed);
        delay_ = reordering(input.get());
        input_ = openEncoded(path);
    }

    AVStream* stream() const { return input_->streams[index_]; }
    AVRational timeBase() const { return grid_; }
    // How long the pictures play: one slot each.
    double seconds() const { return static_cast<double>(pictures_) * av_q2d(grid_); }
    const std::string& error() const { return error_; }

    // The next picture packet, true; false at the end. A read error is kept in `error` and
    // ends the stream as failed.
    bool next(AVPacket* packet) {
        while (read(input_.get(), packet)) {
            if (packet->stream_index == index_) {
                stamp(packet);
                return true;
            }
            av_packet_unref(packet);
        }
        return false;
    }

  private:
    std::int64_t slotOf(const AVPacket* packet, AVRational from) const {
        return av_rescale_q_rnd(packet->pts, from, grid_, AV_ROUND_NEAR_INF);
    }

    std::int64_t reordering(AVFormatContext* input) {
        FFmpegOwned<AVPacket> packet(av_packet_alloc());
        std::int64_t order = 0;
        std::int64_t deepest = 0;
        while (read(input, packet.get())) {
            if (packet->stream_index == index_) {
                deepest = std::max(
                    deepest, order++ - slotOf(packet.get(), input->streams[index_]->time_base));
                ++pictures_;
            }
            av_packet_unref(packet.get());
        }
        return deepest;
    }

    bool read(AVFormatContext* input, AVPacket* packet) {
        const int status = av_read_frame(input, packet);
        if (status < 0 && status != AVERROR_EOF)
            error_ = textOf(status);
        return status >= 0;
    }

    void stamp(AVPacket* packet) {
        if (packet->pts == AV_NOPTS_VALUE) {
            error_ = "picture without a time";
            packet->pts = order_;
        } else {
            packet->pts = slotOf(packet, input_->streams[index_]->time_base);
        }
        packet->dts = order_++ - delay_;
        packet->duration = 1;
        packet->pos = -1;
    }

    std::filesystem::path path_;
    AVRational grid_;
    int index_ = -1;
    std::int64_t delay_ = 0;
    std::int64_t pictures_ = 0;
    std::int64_t order_ = 0;
    std::string error_;
    FFmpegOwned<AVFormatContext> input_;
};

// The MP4 being written; removes nothing itself, closes its file on every way out.
struct Output {
    AVFormatContext* context = nullptr;
    ~Output() {
        if (context) {
            avio_closep(&context->pb);
            avformat_free_context(context);
        }
    }
};

}  // namespace

MuxFailure::MuxFailure(Side side, std::string writer, std::string videoReader,
                       std::string audioReader, int writerErrno)
    : std::runtime_error("mux failed"),
      side(side),
      writer(std::move(writer)),
      videoReader(std::move(videoReader)),
      audioReader(std::move(audioReader)),
      writerErrno(writerErrno) {}

std::int64_t MovieMux::sampleRate(const VideoSource& source) {
    if (!source.audioStream)
        return 0;
    MovieInput input(source.url, MovieInput::Reading::headers);
    return input.stream(*source.audioStream)->codecpar->sample_rate;
}

namespace {

// One attempt's bookkeeping: which side failed and what each part said.
class Attempt {
  public:
    explicit Attempt(const MovieMux& mux) : mux_(mux) {}

    MovieMux::Carried run(const std::filesystem::path& destination) {
        GridVideo video(mux_.video, {static_cast<int>(mux_.fpsDenominator),
                                     static_cast<int>(mux_.fpsNumerator)});
        const double soundSeconds = mux_.source.soundEnd - mux_.videoStart;
        std::unique_ptr<MuxSound> sound =
            openSound(std::max(video.seconds(), soundSeconds) + VideoShare::soundOverrun);
        Output output;
        open(output, destination);
        video_ = addVideo(output.context, video);
        if (sound)
            addSound(output.context, *sound);
        writeHeader(output.context);
        interleave(output.context, video, sound.get());
        if (!video.error().empty())
            failVideo(video.error());
        writer("finishing", av_write_trailer(output.context));
        writer("closing", avio_closep(&output.context->pb));
        if (auto late = sound ? sound->lateStart() : std::nullopt)
            startLate(destination, *late);
        if (!sound)
            return {};
        return {sound->copied() ? MovieMux::Sound::copied : MovieMux::Sound::encoded,
                sound->gain()};
    }

  private:
    std::unique_ptr<MuxSound> openSound(double seconds) {
        if (!mux_.audio || !mux_.source.audioStream)
            return nullptr;
        try {
            return std::make_unique<MuxSound>(mux_.source, *mux_.audio, mux_.videoStart, seconds);
        } catch (const std::exception& error) {
            failAudio(error.what());
        }
    }

    void open(Output& output, const std::filesystem::path& destination) {
        writer("creating", avformat_alloc_output_context2(&output.context, nullptr, "mp4",
                                                          destination.c_str()));
        writer("creating", avio_open(&output.context->pb, ("file:" + destination.string()).c_str(),
                                     AVIO_FLAG_WRITE));
    }

    AVStream* addVideo(AVFormatContext* output, const GridVideo& video) {
        AVStream* stream = avformat_new_stream(output, nullptr);
        if (!stream)
            writer("creating", AVERROR(ENOMEM));
        writer("creating", avcodec_parameters_copy(stream->codecpar, video.stream()->codecpar));
        stream->codecpar->codec_tag = 0;
        stream->time_base = video.timeBase();
        stream->avg_frame_rate = av_inv_q(video.timeBase());
        return stream;
    }

    void addSound(AVFormatContext* output, MuxSound& sound) {
        try {
            sound.addStream(output);
        } catch (const std::exception& error) {
            failAudio(error.what());
        }
    }

    void writeHeader(AVFormatContext* output) {
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        const int status = avformat_write_header(output, &options);
        av_dict_free(&options);
        writer("starting", status);
    }

    // Writes both sides in time order, so the file interleaves them as it plays.
    void interleave(AVFormatContext* output, GridVideo& video, MuxSound* sound) {
        FFmpegOwned<AVPacket> picture(av_packet_alloc());
        FFmpegOwned<AVPacket> sample(av_packet_alloc());
        bool hasPicture = video.next(picture.get());
        bool hasSample = sound && nextSample(*sound, sample.get());
        // Sound that ends before the first picture (a picture track that starts late behind
        // empty edits, say) leaves nothing to carry: a copy without sound, said as such.
        if (sound && !hasSample)
            failAudio("no sound from the first picture on");
        while (hasPicture || hasSample) {
            const bool pictureFirst =
                hasPicture && (!hasSample || av_compare_ts(picture->dts, video.timeBase(),
                                                           sample->dts, sound->timeBase()) <= 0);
            if (pictureFirst) {
                write(output, picture.get(), video_, video.timeBase());
                checkHook();
                hasPicture = video.next(picture.get());
            } else {
                write(output, sample.get(), sound->stream(), sound->timeBase());
                hasSample = nextSample(*sound, sample.get());
            }
        }
    }

    bool nextSample(MuxSound& sound, AVPacket* packet) {
        try {
            if (!sound.next(packet))
                return false;
            if (packet->dts == AV_NOPTS_VALUE)
                packet->dts = packet->pts;
            const double seconds = sound.copied() ? mux_.copiedSoundLate : mux_.encodedSoundLate;
            if (seconds > 0) {
                const auto late = std::llround(seconds / av_q2d(sound.timeBase()));
                packet->pts += late;
                packet->dts += late;
            }
            return true;
        } catch (const std::exception& error) {
            failAudio(error.what());
        }
    }

    void write(AVFormatContext* output, AVPacket* packet, AVStream* stream, AVRational from) {
        packet->stream_index = stream->index;
        av_packet_rescale_ts(packet, from, stream->time_base);
        writer("writing", av_interleaved_write_frame(output, packet));
        if (stream == video_)
            ++pictures_;
    }

    // FFmpeg's muxer starts a late sound with an empty edit up to its first packet and then
    // plays every packet, those written only to prime the decoder (an AAC encoder's first
    // frame, the source's packets ahead of an edit) too. The sound's edit list is set to start
    // where the sound plays in the source, past them; a start too near the picture's for an
    // empty edit is left as the muxer wrote it.
    void startLate(const std::filesystem::path& destination, const MuxSound::LateStart& late) {
        const auto movie = MovieBox::find(destination);
        const auto edits = MovieEdits::delayedSound(movie.bytes, late.seconds, late.skip);
        if (edits && !MovieBox::overwrite(destination, movie.offset + edits->at, edits->bytes))
            writer("finishing", AVERROR(EIO));
    }

    void checkHook() {
        if (mux_.failVideoAfter && mux_.failVideoAfter(pictures_))
            failVideo("-");
    }

    void writer(const char* step, int status) {
        if (status >= 0)
            return;
        writerErrno_ = AVUNERROR(status);
        throw MuxFailure(MuxFailure::Side::video, std::string(step) + ": " + textOf(status), "-",
                         "-", writerErrno_);
    }

    [[noreturn]] void failVideo(const std::string& reader) {
        throw MuxFailure(MuxFailure::Side::video, "-", reader, "-", 0);
    }
    [[noreturn]] void failAudio(const std::string& reader) {
        throw MuxFailure(MuxFailure::Side::audio, "-", "-", reader, 0);
    }

    const MovieMux& mux_;
    AVStream* video_ = nullptr;
    std::int64_t pictures_ = 0;
    int writerErrno_ = 0;
};

}  // namespace

MovieMux::Carried MovieMux::write(const std::filesystem::path& destination) const {
    // The worker's log is for its own lines; what goes wrong here comes back as MuxFailure.
    av_log_set_level(AV_LOG_QUIET);
    return Attempt(*this).run(destination);
}

}  // namespace veltrin
