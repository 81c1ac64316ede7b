#include "VeltrinMedia/video/PictureRate.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "VeltrinCore/video/VideoFacts.h"

namespace veltrin::PictureRate {

std::optional<double> meanSpacing(const AVStream& stream) {
    auto* indexed = const_cast<AVStream*>(&stream);
    const int count = avformat_index_get_entries_count(indexed);
    if (count < 2)
        return std::nullopt;
    // In doubles: hostile times must not overflow.
    const auto first = static_cast<double>(avformat_index_get_entry(indexed, 0)->timestamp);
    const auto last = static_cast<double>(avformat_index_get_entry(indexed, count - 1)->timestamp);
    return (last - first) * av_q2d(stream.time_base) / (count - 1);
}

double shown(const AVStream& stream) {
    const auto average = stream.avg_frame_rate;
    const double stated = average.num > 0 && average.den > 0 ? av_q2d(average) : 0;
    return VideoFacts::shownRate(stated, meanSpacing(stream));
}

}  // namespace veltrin::PictureRate
