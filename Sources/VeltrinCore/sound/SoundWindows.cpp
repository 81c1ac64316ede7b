/*
 * Cuts a timeline into windows that meet end to end, drawing on a sorted set of joins that addJoin
 * fills and next empties as the start moves on.
 */
#include "VeltrinCore/sound/SoundWindows.h"

#include <algorithm>

namespace veltrin {

void SoundWindows::addJoin(std::int64_t at) {
    if (at > start_)
        joins_.insert(at);
}

SoundWindows::Window SoundWindows::next() {
    const std::int64_t earliest = start_ + std::max<std::int64_t>(settings_.shortest, 1);
    std::int64_t following = std::max(start_ + settings_.longest, earliest);
    Window window{start_, following, {}};
    if (startsAtJoin_)
        window.joins.push_back(start_);
    // With a longest of 100 and a shortest of 10, joins at 4 and 60 make the first window 0 to 60,
    // holding 0, 4 and 60.
    window.joins.insert(window.joins.end(), joins_.begin(), joins_.lower_bound(earliest));
    joins_.erase(joins_.begin(), joins_.lower_bound(earliest));
    startsAtJoin_ = !joins_.empty() && *joins_.begin() <= following;
    if (startsAtJoin_) {
        window.to = following = *joins_.begin();
        window.joins.push_back(following);
        joins_.erase(joins_.begin());
    }
    start_ = following;
    return window;
}

}  // namespace veltrin
