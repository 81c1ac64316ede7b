/*
 * Passes on only the paths that were not let through a moment ago. Expired entries go first, then
 * each path is checked and recorded, and last the map is cut to its capacity.
 */
#include "VeltrinCore/queue/RecentArrivals.h"

#include <algorithm>

namespace veltrin {

std::vector<std::filesystem::path> RecentArrivals::accept(
    const std::vector<std::filesystem::path>& files, double now) {
    forgetBefore(now - window);
    std::vector<std::filesystem::path> accepted;
    for (const auto& file : files) {
        const auto seen = handedOn_.find(file);
        // A skipped file keeps its earlier time, so repeats don't prolong the window.
        if (seen != handedOn_.end() && now - seen->second < window)
            continue;
        accepted.push_back(file);
        // Recorded inside the loop, so a path repeated in one batch finds itself at age 0 and is
        // skipped.
        handedOn_[file] = now;
    }
    while (handedOn_.size() > capacity) {
        const auto oldest =
            std::min_element(handedOn_.begin(), handedOn_.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        handedOn_.erase(oldest);
    }
    return accepted;
}

void RecentArrivals::forgetBefore(double moment) {
    std::erase_if(handedOn_, [moment](const auto& entry) { return entry.second <= moment; });
}

}  // namespace veltrin
