/*
 * Keeps judge reports by key under one mutex; recall returns a copy, so a later remember cannot
 * change what a caller holds.
 */
#include "VeltrinWorker/tools/JudgeMemo.h"

namespace veltrin {

std::optional<std::string> JudgeMemo::recall(const std::string& key) const {
    std::lock_guard guard(lock_);
    auto found = reports_.find(key);
    if (found == reports_.end())
        return std::nullopt;
    return found->second;
}

void JudgeMemo::remember(const std::string& key, std::string report) {
    std::lock_guard guard(lock_);
    reports_.insert_or_assign(key, std::move(report));
}

}  // namespace veltrin
