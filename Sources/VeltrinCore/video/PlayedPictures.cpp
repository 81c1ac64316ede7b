#include "VeltrinCore/video/PlayedPictures.h"

#include <algorithm>

namespace veltrin {

void PlayedPictures::sent(std::int64_t time, std::int64_t sample, bool plays) {
    ++sent_;
    const bool again = remember(sample);
    if (plays)
        waiting_.push_back({time, sent_, again, false});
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

void PlayedPictures::clear() {
    waiting_.clear();
    samples_.clear();
    sampleCounts_.clear();
}

bool PlayedPictures::lost(bool drained) const {
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& picture) {
        return picture.beforeError && !picture.again &&
               (drained || sent_ - picture.sentAs > patience);
    });
}

// Whether `sample` went in before, among the last ones remembered; remembers it.
bool PlayedPictures::remember(std::int64_t sample) {
    if (sample < 0)
        return false;
    const bool again = sampleCounts_[sample]++ > 0;
    samples_.push_back(sample);
    if (samples_.size() > rememberedSamples) {
        if (--sampleCounts_[samples_.front()] == 0)
            sampleCounts_.erase(samples_.front());
        samples_.pop_front();
    }
    return again;
}

}  // namespace veltrin
