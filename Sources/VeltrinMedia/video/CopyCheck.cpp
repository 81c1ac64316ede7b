#include "VeltrinMedia/video/CopyCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>

#include "VeltrinMedia/sound/SoundPackets.h"
#include "VeltrinMedia/video/PlainFileInput.h"

namespace veltrin::CopyCheck {

namespace {

std::uint64_t bigEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

FFmpegOwned<AVFormatContext> openCopy(const std::filesystem::path& copy) {
    auto context = openPlainFile(copy, "mp4");
    if (context && avformat_find_stream_info(context.get(), nullptr) < 0)
        return nullptr;
    return context;
}

int countOf(const AVFormatContext* context, AVMediaType type) {
    return static_cast<int>(std::count_if(
        context->streams, context->streams + context->nb_streams,
        [type](const AVStream* stream) { return stream->codecpar->codec_type == type; }));
}

bool pictureMatches(const AVFormatContext* context, const VideoPlan& plan) {
    const int index = av_find_best_stream(const_cast<AVFormatContext*>(context), AVMEDIA_TYPE_VIDEO,
                                          -1, -1, nullptr, 0);
    if (index < 0)
        return false;
    const auto* picture = context->streams[index]->codecpar;
    return picture->codec_id == AV_CODEC_ID_H264 &&
           picture->codec_tag == MKTAG('a', 'v', 'c', '1') && picture->width == plan.width &&
           picture->height == plan.height;
}

bool durationMatches(const AVFormatContext* context, double sourceSeconds) {
    if (context->duration == AV_NOPTS_VALUE)
        return false;
    const double seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
    return std::abs(seconds - sourceSeconds) <= std::max(0.02 * sourceSeconds, 1.0);
}

constexpr int aacFrame = 1024;
constexpr double editTick = 0.001;  // seconds: the time scale FFmpeg's muxer gives a movie

// Where a sound stream's played samples begin and end, and its longest packet, in seconds.
struct Span {
    double start = 0;
    double end = 0;
    double longest = 0;
};

std::optional<Span> playedSpan(const std::filesystem::path& path, int stream) {
    SoundPackets packets(path, stream);
    const double tick = av_q2d(packets.stream()->time_base);
    FFmpegOwned<AVPacket> packet(av_packet_alloc());
    std::optional<PlayedSound::Interval> played;
    std::optional<Span> span;
    while (packets.next(packet.get(), played)) {
        const double longest = static_cast<double>(packet->duration) * tick;
        av_packet_unref(packet.get());
        if (!played)
            continue;
        if (!span)
            span = Span{static_cast<double>(played->start) * tick, 0, 0};
        span->end = std::max(span->end, static_cast<double>(played->end) * tick);
        span->longest = std::max(span->longest, longest);
    }
    return span;
}

double pictureEnd(const AVFormatContext* context) {
    const int index = av_find_best_stream(const_cast<AVFormatContext*>(context), AVMEDIA_TYPE_VIDEO,
                                          -1, -1, nullptr, 0);
    const auto* picture = context->streams[index];
    if (picture->duration == AV_NOPTS_VALUE)
        return static_cast<double>(context->duration) / AV_TIME_BASE;
    return static_cast<double>(picture->duration) * av_q2d(picture->time_base);
}

bool soundInStep(const AVFormatContext* context, const std::filesystem::path& copy,
                 const VideoSource& source, double videoStart) {
    const int index = av_find_best_stream(const_cast<AVFormatContext*>(context), AVMEDIA_TYPE_AUDIO,
                                          -1, -1, nullptr, 0);
    if (index < 0)
        return true;
    const auto copied = playedSpan(copy, index);
    const auto original =
        source.audioStream ? playedSpan(source.url, *source.audioStream) : std::nullopt;
    const int rate = context->streams[index]->codecpar->sample_rate;
    if (!copied || !original || rate <= 0)
        return false;
    const double from = std::max(videoStart, 0.0);
    const double start = std::max(original->start - from, 0.0);
    const double end = std::min(original->end - from, pictureEnd(context));
    const double frame = std::max(double(aacFrame) / rate, original->longest) + editTick;
    return end > start && std::abs(copied->start - start) <= frame &&
           std::abs(copied->end - end) <= frame;
}

}  // namespace

bool passes(const std::filesystem::path& copy, const VideoPlan& plan, const VideoSource& source,
            double videoStart) {
    auto context = openCopy(copy);
    if (!context)
        return false;
    const int sounds = countOf(context.get(), AVMEDIA_TYPE_AUDIO);
    if (countOf(context.get(), AVMEDIA_TYPE_VIDEO) != 1 || !pictureMatches(context.get(), plan) ||
        sounds > (plan.passesAudio ? 1 : 0) ||
        !durationMatches(context.get(), source.probe.durationSeconds) || !hasFastStart(copy))
        return false;
    try {
        return soundInStep(context.get(), copy, source, videoStart);
    } catch (const std::exception&) {
        return false;
    }
}

bool hasFastStart(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const auto end = in.tellg();
    const std::uint64_t length = end < 0 ? 0 : static_cast<std::uint64_t>(end);
    std::uint64_t offset = 0;
    while (offset + 8 <= length) {
        unsigned char header[16] = {};
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(header), sizeof header);
        const auto got = in.gcount();
        if (got < 8)
            return false;
        const std::string type(reinterpret_cast<const char*>(header) + 4, 4);
        if (type == "moov")
            return true;
        if (type == "mdat")
            return false;
        std::uint64_t size = bigEndian(header, 4);
        if (size == 1 && got == 16)
            size = bigEndian(header + 8, 8);
        if (size == 0 || size > std::numeric_limits<std::int64_t>::max() - offset)
            return false;
        offset += size;
    }
    return false;
}

}  // namespace veltrin::CopyCheck
