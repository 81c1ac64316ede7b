/*
 * Turns each packet into the interval it plays, carrying the unspent skip and the last packet's
 * end from call to call.
 */
#include "VeltrinCore/sound/PlayedSound.h"

#include <algorithm>

namespace veltrin {

std::optional<PlayedSound::Interval> PlayedSound::play(const Packet& packet) {
    const std::int64_t duration = std::max<std::int64_t>(packet.duration, 0);
    const bool inOrder = reading_ == Reading::inOrder;
    const std::int64_t begin = inOrder && end_ ? std::max(packet.pts, *end_) : packet.pts;
    end_ = begin + duration;
    if (packet.skip)
        skip_ = std::max<std::int64_t>(*packet.skip, 0);
    // A skip longer than the packet carries over: 1,500 ticks against a duration of 1,024 leave
    // 476.
    const std::int64_t skipped = std::min(skip_, duration);
    skip_ -= skipped;
    if ((packet.discard && !inOrder) || skipped == duration)
        return std::nullopt;
    return Interval{begin, begin + skipped, *end_};
}

}  // namespace veltrin
