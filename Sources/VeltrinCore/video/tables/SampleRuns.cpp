/*
 * Turns a file offset into a sample's index by binary search, and reports a run when a key
 * sample's index is not one past the previous sample's, so startsRun must see samples in sending
 * order.
 */
#include "VeltrinCore/video/tables/SampleRuns.h"

#include <algorithm>
#include <numeric>

namespace veltrin {

SampleRuns::SampleRuns(std::vector<std::uint64_t> starts) : starts_(std::move(starts)) {
    // Muxers lay a track's chunks out in its order; an editor may leave them in any.
    if (std::is_sorted(starts_.begin(), starts_.end()))
        return;
    byPlace_.resize(starts_.size());
    std::iota(byPlace_.begin(), byPlace_.end(), std::size_t{0});
    // Starts {300, 100, 200} give {1, 2, 0}; samples sharing a start keep track order, so sampleAt
    // finds the earliest.
    std::stable_sort(byPlace_.begin(), byPlace_.end(),
                     [this](std::size_t a, std::size_t b) { return starts_[a] < starts_[b]; });
}

bool SampleRuns::startsRun(std::int64_t start, bool key) {
    const auto previous = last_;
    last_ = sampleAt(start);
    // Key sample 9 after sample 4 gives true, after 8 false; with no previous sample the answer is
    // false.
    return key && last_ && previous && *last_ != *previous + 1;
}

std::optional<std::size_t> SampleRuns::sampleAt(std::int64_t start) const {
    if (start < 0)
        return std::nullopt;
    const auto place = static_cast<std::uint64_t>(start);
    // Empty means starts_ is itself sorted, so a position in it is the sample's index.
    if (byPlace_.empty()) {
        const auto found = std::lower_bound(starts_.begin(), starts_.end(), place);
        if (found == starts_.end() || *found != place)
            return std::nullopt;
        return static_cast<std::size_t>(found - starts_.begin());
    }
    const auto found = std::lower_bound(
        byPlace_.begin(), byPlace_.end(), place,
        [this](std::size_t sample, std::uint64_t at) { return starts_[sample] < at; });
    if (found == byPlace_.end() || starts_[*found] != place)
        return std::nullopt;
    return *found;
}

}  // namespace veltrin
