/*
 * Lays the packets given to add() end to end on the copy's timeline, anchored at the first that
 * plays in the window. plan() fails once one drifts too far, else puts priming packets in front.
 */
#include "VeltrinCore/sound/SoundCopyPlan.h"

#include <cstdlib>

namespace veltrin {

void SoundCopyPlan::add(std::int64_t duration, const std::optional<PlayedSound::Interval>& played) {
    packets_.push_back({duration, played});
}

bool SoundCopyPlan::inWindow(const Packet& packet) const {
    return packet.played && packet.played->end > window_.from && packet.played->start < window_.to;
}

std::optional<SoundCopyPlan::Plan> SoundCopyPlan::plan() const {
    Plan plan;
    std::optional<std::size_t> first;
    std::int64_t next = 0;  // where the next written packet goes on the copy's timeline
    for (std::size_t i = 0; i < packets_.size(); ++i) {
        const auto& packet = packets_[i];
        if (!inWindow(packet))
            continue;
        const auto& played = *packet.played;
        if (!first) {
            first = i;
            // Negative when the packet begins before the window.
            next = played.begin - window_.from;
            plan.start = played.start - window_.from;
        } else if (played.begin != played.start ||
                   std::llabs(next - (played.start - window_.from)) > window_.tolerance) {
            return std::nullopt;
        }
        plan.writes.push_back({i, next});
        // Never reset to the played time, so gaps add up: with a tolerance of 10, one join 6 ticks
        // wide passes, a second (12) fails.
        next += packet.duration;
    }
    if (first)
        addPreroll(*first, plan.writes.front().time, plan.start > 0, plan);
    return plan;
}

void SoundCopyPlan::addPreroll(std::size_t first, std::int64_t firstTime, bool delayed,
                               Plan& plan) const {
    std::vector<Write> preroll;
    std::int64_t time = firstTime;
    for (std::size_t i = first; i-- > 0;) {
        time -= packets_[i].duration;
        // With a preroll of 2048, two packets of 1024 fit and a third (3072) stops the walk.
        if (firstTime - time > window_.preroll || (delayed && time < window_.leastDelay))
            break;
        preroll.push_back({i, time});
    }
    // Gathered nearest first, so reversed back into track order.
    plan.writes.insert(plan.writes.begin(), preroll.rbegin(), preroll.rend());
}

}  // namespace veltrin
