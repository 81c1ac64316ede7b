/*
 * Moves keyboard focus by position: an identifier is looked up for its index, the index is
 * adjusted, and the identifier found there is returned. No state is kept here.
 */
#include "VeltrinCore/queue/rows/RowFocus.h"

#include <algorithm>

namespace veltrin::RowFocus {
namespace {

std::optional<std::size_t> indexOf(const std::vector<UUID>& ids, const UUID& id) {
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - ids.begin());
}

}  // namespace

std::optional<UUID> afterChange(const std::optional<UUID>& focused, const std::vector<UUID>& before,
                                const std::vector<UUID>& after) {
    if (!focused || indexOf(after, *focused))
        return focused;
    const auto index = indexOf(before, *focused);
    if (!index)
        return focused;
    if (after.empty())
        return std::nullopt;
    // With A, B, C before, C focused and A, B after, min(2, 1) gives B. The empty check above
    // keeps size() - 1 from wrapping.
    return after[std::min(*index, after.size() - 1)];
}

std::optional<UUID> moved(const std::vector<UUID>& ids, const std::optional<UUID>& focused,
                          int offset) {
    if (ids.empty())
        return focused;
    const auto index = focused ? indexOf(ids, *focused) : std::nullopt;
    if (!index)
        return ids.front();
    const auto last = static_cast<long>(ids.size()) - 1;
    // Signed arithmetic lets index 0 with offset -1 reach -1 and be held at 0.
    const auto target = std::clamp(static_cast<long>(*index) + offset, 0L, last);
    return ids[static_cast<std::size_t>(target)];
}

}  // namespace veltrin::RowFocus
