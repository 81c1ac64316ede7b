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
    joins_.erase(joins_.begin(), joins_.lower_bound(earliest));
    if (!joins_.empty())
        following = std::min(following, *joins_.begin());
    const Window window{start_, following};
    start_ = following;
    return window;
}

}  // namespace veltrin
