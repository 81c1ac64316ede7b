/*
 * Queues played pictures in sending order; cameOut removes one by its packet number, and failed
 * marks those still waiting so that lost can tell when one is overdue.
 */
#include "VeltrinCore/video/PlayedPictures.h"

#include <algorithm>

namespace veltrin {

void PlayedPictures::sent(std::int64_t packet, bool plays) {
    ++sent_;
    if (plays)
        waiting_.push_back({packet, sent_, false});
    // Marked pictures stay queued for lost to find. An unmarked one sent as number 1 is dropped at
    // the 66th, when 65 exceeds the patience of 64.
    while (!waiting_.empty() && !waiting_.front().beforeError &&
           sent_ - waiting_.front().sentAs > patience)
        waiting_.pop_front();
}

void PlayedPictures::failed() {
    for (auto& picture : waiting_)
        picture.beforeError = true;
}

bool PlayedPictures::cameOut(std::int64_t packet) {
    const auto found =
        std::find_if(waiting_.begin(), waiting_.end(),
                     [packet](const Waiting& picture) { return picture.packet == packet; });
    if (found == waiting_.end())
        return false;
    waiting_.erase(found);
    return true;
}

bool PlayedPictures::lost(bool drained) const {
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& picture) {
        return picture.beforeError && (drained || sent_ - picture.sentAs > patience);
    });
}

}  // namespace veltrin
