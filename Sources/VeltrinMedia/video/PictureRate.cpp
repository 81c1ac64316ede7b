/*
 * Derives a stream's frame rate by handing its stated average and the mean gap between its indexed
 * samples to VideoFacts::shownRate; the stream is only read.
 */
#include "VeltrinMedia/video/PictureRate.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "VeltrinCore/video/VideoFacts.h"

namespace veltrin::PictureRate {

std::optional<double> meanSpacing(const AVStream& stream, bool fragmented) {
    auto* indexed = const_cast<AVStream*>(&stream);
    std::optional<double> first;
    double last = 0;
    int shown = 0;
    for (int i = 0; i < avformat_index_get_entries_count(indexed); ++i) {
        const auto* entry = avformat_index_get_entry(indexed, i);
        if (!fragmented && (entry->flags & AVINDEX_DISCARD_FRAME))
            continue;
        // In doubles: hostile times must not overflow.
        last = static_cast<double>(entry->timestamp);
        first = first.value_or(last);
        ++shown;
    }
    if (shown < 2)
        return std::nullopt;
    // Divides by gaps, not samples: 0, 1001 and 2002 at 1/30000 span two, giving 1001/30000, about
    // 0.0334 s.
    return (last - *first) * av_q2d(stream.time_base) / (shown - 1);
}

double shown(const AVStream& stream, bool fragmented) {
    const auto average = stream.avg_frame_rate;
    // An unset average, 0/0 or 0/1, becomes 0 without a division by zero.
    const double stated = average.num > 0 && average.den > 0 ? av_q2d(average) : 0;
    return VideoFacts::shownRate(stated, meanSpacing(stream, fragmented));
}

}  // namespace veltrin::PictureRate
