/*
 * Keeps, under one lock, the sentences given when time stopped a step, so a later message can be
 * matched exactly.
 */
#include "VeltrinWorker/job/RunState.h"

namespace veltrin {

std::string RunState::stoppedByTime(std::string sentence) {
    searchStopped = true;
    std::lock_guard guard(lock_);
    timeSentences_.insert(sentence);
    return sentence;
}

bool RunState::saidStoppedByTime(std::string_view message) const {
    std::lock_guard guard(lock_);
    return timeSentences_.contains(message);
}

}  // namespace veltrin
