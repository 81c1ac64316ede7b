/*
 * Opens a movie and gathers what later steps need to know of it: the probe, the chosen streams,
 * the colour tags, the turn and the time span. Reading first refuses a file with no streams, with
 * a protected one or with an index that passes its end. A file without a picture track then takes
 * a short path of its own; otherwise the first picture track and one sound are described. Failures
 * leave as a VeltrinError, whatever standard exception began them. Times are turned from each
 * stream's own time base into seconds along the way.
 */
#include "VeltrinMedia/video/VideoSource.h"

extern "C" {
#include <libavutil/dovi_meta.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/video/tables/MovieEdits.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/MovieBox.h"
#include "VeltrinMedia/video/MovieInput.h"
#include "VeltrinMedia/video/PictureRate.h"

namespace veltrin {

namespace {

// Marked noreturn so that callers can end on it without returning a value.
[[noreturn]] void unreadable() {
    throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
}

// AV_NOPTS_VALUE is not caught here and comes out as a huge negative number, so callers test the
// raw value or accept only a positive result.
double seconds(std::int64_t value, AVRational base) {
    return static_cast<double>(value) * av_q2d(base);
}

// A cover picture is also a video stream to FFmpeg; counting it would send an audio file down the
// picture path instead of to soundOnly.
bool isPicture(const AVStream* stream) {
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// Indices come back in stream order, so front() is the first match in the file.
std::vector<int> streamsWhere(const MovieInput& input, bool (*wanted)(const AVStream*)) {
    std::vector<int> found;
    for (unsigned i = 0; i < input.context()->nb_streams; ++i) {
        if (wanted(input.stream(static_cast<int>(i))))
            found.push_back(static_cast<int>(i));
    }
    return found;
}

bool isSound(const AVStream* stream) {
    return stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

// Encrypted samples come with FFmpeg's encryption side data or an "encv"/"enca" entry.
bool isProtected(const AVStream* stream) {
    auto tag = stream->codecpar->codec_tag;
    return av_stream_get_side_data(stream, AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr) ||
           tag == MKTAG('e', 'n', 'c', 'v') || tag == MKTAG('e', 'n', 'c', 'a');
}

// A truncated file keeps an index that points past its end; its pictures would end in a
// frozen tail.
bool indexPassesEnd(const AVStream* stream, std::int64_t fileSize) {
    int count = avformat_index_get_entries_count(stream);
    for (int i = 0; i < count; ++i) {
        const auto* entry = avformat_index_get_entry(const_cast<AVStream*>(stream), i);
        // An entry at 900 of 200 bytes ends at 1100 and fails a file of 1000; one that ends
        // exactly at 1000 passes.
        if (entry && entry->pos + entry->size > fileSize)
            return true;
    }
    return false;
}

// The rate of the stream's samples: the rate its pictures show, else one over its shortest
// sample.
double frameRate(const AVStream* stream, bool fragmented) {
    if (const double shown = PictureRate::shown(*stream, fragmented); shown > 0)
        return shown;
    std::vector<std::int64_t> times;
    int count = avformat_index_get_entries_count(stream);
    for (int i = 0; i < count; ++i)
        times.push_back(avformat_index_get_entry(const_cast<AVStream*>(stream), i)->timestamp);
    // Sorted so that each difference below is the gap to the next sample in time, whatever order
    // the index keeps.
    std::sort(times.begin(), times.end());
    std::int64_t shortest = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        auto step = times[i] - times[i - 1];
        // Samples with equal times give a step of 0, which is skipped because it would make the
        // rate infinite. Times 0, 1001 and 3003 give a shortest step of 1001, which in a time base
        // of 1/30000 is about 29.97 fps.
        if (step > 0 && (shortest == 0 || step < shortest))
            shortest = step;
    }
    // With fewer than two distinct times there is no step, and the rate is 0 for unknown.
    return shortest > 0 ? 1 / seconds(shortest, stream->time_base) : 0;
}

// The display matrix's turn, mirror and scale: its first two columns, 16.16 fixed point.
VideoFacts::Transform transformOf(const AVStream* stream) {
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    // Without a matrix the transform keeps its default values.
    if (!matrix)
        return {};
    auto coefficient = [&](int i) { return matrix[i] / 65536.0; };
    // The matrix is stored in rows of three, so 3 and 4 start the second row and 2, the third
    // column, is passed over. A stored 65536 reads as 1.0.
    return {coefficient(0), coefficient(1), coefficient(3), coefficient(4)};
}

std::optional<std::string> tag(const char* name, bool specified) {
    // FFmpeg returns a null name for a value it does not know, and a std::string must not be built
    // from null; such a tag counts as absent.
    if (!specified || !name)
        return std::nullopt;
    return std::string(name);
}

VideoFacts::ColourTags colourTags(const AVCodecParameters* picture) {
    return {tag(av_color_transfer_name(picture->color_trc),
                picture->color_trc != AVCOL_TRC_UNSPECIFIED),
            tag(av_color_primaries_name(picture->color_primaries),
                picture->color_primaries != AVCOL_PRI_UNSPECIFIED),
            tag(av_color_space_name(picture->color_space),
                picture->color_space != AVCOL_SPC_UNSPECIFIED)};
}

bool isDolbyVisionProfile5(const AVStream* stream) {
    const auto* record = reinterpret_cast<const AVDOVIDecoderConfigurationRecord*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DOVI_CONF, nullptr));
    return record && record->dv_profile == 5;
}

// Null when the format is unknown, so both callers test it before use.
const AVPixFmtDescriptor* pixelFormat(const AVCodecParameters* picture) {
    return av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
}

// The "yuvj" formats mean full range by their very name, so they count even when the stream leaves
// its colour range unset.
bool isFullRange(const AVCodecParameters* picture) {
    const auto* format = pixelFormat(picture);
    return picture->color_range == AVCOL_RANGE_JPEG ||
           (format && std::string_view(format->name).starts_with("yuvj"));
}

bool hasAlpha(const AVCodecParameters* picture) {
    const auto* format = pixelFormat(picture);
    return format && (format->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// The first AAC sound of at most two channels, else the first sound.
std::optional<int> chosenSound(const MovieInput& input, const std::vector<int>& sounds) {
    // With six-channel AAC first, stereo AC-3 second and stereo AAC third, the third is chosen;
    // without the third, it would be the first.
    for (int index : sounds) {
        const auto* sound = input.stream(index)->codecpar;
        if (sound->codec_id == AV_CODEC_ID_AAC && sound->ch_layout.nb_channels <= 2)
            return index;
    }
    return sounds.empty() ? std::nullopt : std::optional<int>(sounds.front());
}

// The sound's bit rate as stored, else its bytes over its duration.
std::int64_t soundBitsPerSecond(const AVStream* sound) {
    if (sound->codecpar->bit_rate > 0)
        return sound->codecpar->bit_rate;
    std::int64_t bytes = 0;
    int count = avformat_index_get_entries_count(sound);
    for (int i = 0; i < count; ++i)
        bytes += avformat_index_get_entry(const_cast<AVStream*>(sound), i)->size;
    // An unstated duration comes out negative here and so gives 0 below. Otherwise 1,200,000 bytes
    // over 60 seconds make 160,000 bits per second.
    double duration = seconds(sound->duration, sound->time_base);
    return duration > 0 ? VideoFacts::wholeBitsPerSecond(static_cast<double>(bytes) * 8 / duration)
                        : 0;
}

// Where the stream ends on the file's timeline, else where the file does; 0 when neither says.
double streamEnd(const MovieInput& input, const AVStream* stream) {
    const double start = seconds(stream->start_time, stream->time_base);
    const double end = start + seconds(stream->duration, stream->time_base);
    // Both values must be stated before `end` means anything. A start of 0.5 and a duration of 10
    // end at 10.5; the fallback is the container's length alone, with no start added.
    if (stream->start_time != AV_NOPTS_VALUE && stream->duration != AV_NOPTS_VALUE &&
        std::isfinite(end))
        return end;
    auto whole = input.context()->duration;
    return whole != AV_NOPTS_VALUE && whole > 0 ? static_cast<double>(whole) / AV_TIME_BASE : 0;
}

// A length, not an end: the track's start is not added here, because read adds it when it forms
// the end of the span.
double pictureDuration(const MovieInput& input, const AVStream* picture) {
    double track = seconds(picture->duration, picture->time_base);
    if (picture->duration != AV_NOPTS_VALUE && track > 0 && std::isfinite(track))
        return track;
    auto whole = input.context()->duration;
    return whole != AV_NOPTS_VALUE && whole > 0 ? static_cast<double>(whole) / AV_TIME_BASE : 0;
}

VideoSource soundOnly(const std::filesystem::path& url, const MovieInput& input,
                      std::int64_t sourceBytes) {
    auto whole = input.context()->duration;
    double duration = whole != AV_NOPTS_VALUE && whole > 0 ? double(whole) / AV_TIME_BASE : 0;
    // Filled by position, in the order of the probe in read. The sound fields here are fixed
    // values, not measured from the file.
    VideoProbe probe{duration, 0, 0,          0,     0, VideoProbe::Colour::sdr709,
                     false,    0, false,      false, 1, 2,
                     true,     0, sourceBytes};
    // The stream index -1 marks a source without a picture, which VideoPlayer::open tests for. The
    // last two fields are left to their defaults.
    return VideoSource{url, probe, {}, -1, std::nullopt, 0, 0, 0, 0, {}, 0};
}

}  // namespace

VideoSource VideoSource::open(const std::filesystem::path& url, std::int64_t sourceBytes) {
    try {
        return read(url, sourceBytes);
    } catch (const VeltrinError&) {
        // Passed on unchanged, so that a refusal raised further down keeps its own wording.
        throw;
    } catch (const std::exception&) {
        // Whatever else a hostile file makes fail, it is a file Veltrin cannot open.
        unreadable();
    }
}

VideoSource VideoSource::read(const std::filesystem::path& url, std::int64_t sourceBytes) {
    MovieInput input(url);
    auto* context = input.context();
    if (context->nb_streams == 0)
        unreadable();
    std::error_code error;
    // With an error code given, file_size does not throw. The loop below tests the error before it
    // uses the size, and runs at least once because a file without streams has already been
    // refused.
    auto fileSize = static_cast<std::int64_t>(std::filesystem::file_size(url, error));
    // Every stream is checked, not just the chosen ones, so a single protected sound track refuses
    // the whole file.
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (error || isProtected(context->streams[i]) ||
            indexPassesEnd(context->streams[i], fileSize))
            unreadable();
    }
    auto pictures = streamsWhere(input, isPicture);
    if (pictures.empty())
        return soundOnly(url, input, sourceBytes);
    auto sounds = streamsWhere(input, isSound);
    auto audio = chosenSound(input, sounds);
    const auto* stream = input.stream(pictures.front());
    const auto* picture = stream->codecpar;
    auto tags = colourTags(picture);
    double start =
        stream->start_time != AV_NOPTS_VALUE ? seconds(stream->start_time, stream->time_base) : 0;
    // A time base with a zero denominator gives infinity or NaN, which would spread into the end
    // time.
    if (!std::isfinite(start))
        start = 0;
    const auto* sound = audio ? input.stream(*audio)->codecpar : nullptr;
    const auto display = transformOf(stream);
    const auto moov = MovieBox::read(url);
    const bool fragmented = MovieEdits::isFragmented(moov);
    // The order matters: the fragmented flag feeds the rate, and the rate feeds the played
    // duration.
    const double fps = frameRate(stream, fragmented);
    const double duration = MovieBox::playedSeconds(
        url, moov, static_cast<std::uint32_t>(stream->id), pictureDuration(input, stream), fps);
    // Filled by position, so the order must match VideoProbe's fields. Width and height are as
    // stored, with the turn given apart. Colour is judged by the shorter side, so 1920x1080 and
    // 1080x1920 both count as 1080.
    VideoProbe probe{duration,
                     picture->width,
                     picture->height,
                     VideoFacts::rotation(display.a, display.b, display.c, display.d),
                     fps,
                     VideoFacts::colour(tags, std::min(picture->width, picture->height),
                                        isDolbyVisionProfile5(stream)),
                     isFullRange(picture),
                     static_cast<std::int64_t>(pictures.size()),
                     hasAlpha(picture),
                     MovieEdits::hasScaledTime(moov, static_cast<std::uint32_t>(stream->id)),
                     static_cast<std::int64_t>(sounds.size()),
                     sound ? sound->ch_layout.nb_channels : 0,
                     sound && sound->codec_id == AV_CODEC_ID_AAC,
                     audio ? soundBitsPerSecond(input.stream(*audio)) : 0,
                     sourceBytes};
    // The first sound may not be the chosen one, so its channels and bit rate are kept separately
    // from the probe's.
    const auto* first = sounds.empty() ? nullptr : input.stream(sounds.front());
    // The stated rate near the end uses only what the pictures show, without the index fallback
    // behind the probe's rate. The sound's end is 0 when there is no sound.
    return VideoSource{url,
                       probe,
                       tags,
                       pictures.front(),
                       audio,
                       start,
                       start + duration,
                       first ? first->codecpar->ch_layout.nb_channels : 0,
                       first ? soundBitsPerSecond(first) : 0,
                       display,
                       VideoFacts::statedRate(PictureRate::shown(*stream, fragmented)),
                       fragmented,
                       audio ? streamEnd(input, input.stream(*audio)) : 0};
}

}  // namespace veltrin
