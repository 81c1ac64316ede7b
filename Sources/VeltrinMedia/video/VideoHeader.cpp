/*
 * Reads a movie's headers and sums up its first real picture track as size, rate and length,
 * without decoding. The rate is settled first, because the played length is worked out from it,
 * and that length then competes with the other tracks' stated ones. A file that cannot be opened,
 * or has no usable picture, gives nothing instead of an exception.
 */
#include "VeltrinMedia/video/VideoHeader.h"

#include <algorithm>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/video/VideoFacts.h"
#include "VeltrinCore/video/tables/MovieEdits.h"
#include "VeltrinMedia/video/MovieBox.h"
#include "VeltrinMedia/video/MovieInput.h"
#include "VeltrinMedia/video/PictureRate.h"

namespace veltrin {

namespace {

const AVStream* firstPicture(const AVFormatContext& context) {
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream* stream = context.streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return stream;
    }
    return nullptr;
}

// A track's duration as FFmpeg states it; 0 when it states none.
double statedSeconds(const AVStream& stream) {
    return stream.duration > 0 && stream.duration != AV_NOPTS_VALUE
               ? static_cast<double>(stream.duration) * av_q2d(stream.time_base)
               : 0;
}

// The longest track's duration, the picture's as `pictureSeconds`; else the container's.
double durationOf(const AVFormatContext& context, const AVStream* picture, double pictureSeconds) {
    // The picture's own stated duration is left out below, since the played length passed in
    // stands for it.
    double longest = pictureSeconds;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        if (context.streams[i] != picture)
            longest = std::max(longest, statedSeconds(*context.streams[i]));
    }
    // AV_NOPTS_VALUE is negative, so this test also turns away a container that states no
    // duration.
    if (longest <= 0 && context.duration > 0)
        longest = static_cast<double>(context.duration) / AV_TIME_BASE;
    return longest;
}

// The rate the pictures show comes first; r_frame_rate stands in only when that is not above zero.
double nominalRate(const AVStream& stream, bool fragmented) {
    if (const double shown = PictureRate::shown(stream, fragmented); shown > 0)
        return VideoFacts::statedRate(shown);
    const AVRational rate = stream.r_frame_rate;
    return VideoFacts::statedRate(rate.num, rate.den);
}

}  // namespace

std::optional<VideoHeader> VideoHeader::read(const std::filesystem::path& path) {
    // This level is global to FFmpeg, so it quiets the whole process, not just this read.
    av_log_set_level(AV_LOG_QUIET);
    try {
        const MovieInput input(path, MovieInput::Reading::headers);
        // The stream belongs to `input`, so it must not be used once `input` is gone.
        const AVStream* picture = firstPicture(*input.context());
        if (!picture || picture->codecpar->width <= 0 || picture->codecpar->height <= 0)
            return std::nullopt;
        const auto moov = MovieBox::read(path);
        const double fps = nominalRate(*picture, MovieEdits::isFragmented(moov));
        const double played = MovieBox::playedSeconds(
            path, moov, static_cast<std::uint32_t>(picture->id), statedSeconds(*picture), fps);
        return VideoHeader{durationOf(*input.context(), picture, played), picture->codecpar->width,
                           picture->codecpar->height, fps};
    } catch (const VeltrinError&) {
        return std::nullopt;
    }
}

}  // namespace veltrin
