#include "VeltrinCore/video/PlayedPictures.h"

#include <algorithm>

namespace veltrin {

void PlayedPictures::sent(std::int64_t time, bool plays) {
    ++sent_;
    if (plays)
        waiting_.push_back({time, sent_, false});
    while (!waiting_.empty() && !waiting_.front().beforeError &&
           sent_ - waiting_.front().sentAs > patience)
        waiting_.pop_front();
}

void PlayedPictures::failed() {
    for (auto& picture : waiting_)
        picture.beforeError = true;
}

void PlayedPictures::cameOut(std::int64_t time) {
    const auto found =
        std::find_if(waiting_.begin(), waiting_.end(),
                     [time](const Waiting& picture) { return picture.time == time; });
    if (found != waiting_.end())
        waiting_.erase(found);
}

bool PlayedPictures::lost(bool drained) const {
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& picture) {
        return picture.beforeError && (drained || sent_ - picture.sentAs > patience);
    });
}

}  // namespace veltrin
