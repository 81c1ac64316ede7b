/*
 * Chooses what the bird plays from its activity, the motion permission, whether it is covered and
 * the hold in force. resume wraps transition, which records the new state and picks at most one
 * gesture, and adds the startle after a nap. hold sets the flag for that startle and also silences
 * nextCue while a hold lasts. The result of each call therefore depends on the calls before it.
 */
#include "VeltrinCore/mascot/DozChoreographer.h"

namespace veltrin {

std::vector<DozGesture> DozChoreographer::resume(const DozActivity& activity, bool motionEnabled,
                                                 std::optional<bool> reactionsEnabled,
                                                 bool covered) {
    // Read and cleared first, so the startle is used up by this call even if covered or without
    // motion.
    bool woke = std::exchange(wokeFromNap_, false);
    // Must run before the covered check, because it also records the activity and takes up a new
    // reaction.
    auto chosen = transition(activity, motionEnabled, reactionsEnabled, covered);
    if (covered)
        return {};
    if (motionEnabled && woke) {
        // The startle stands in for a greeting but only precedes other gestures: a celebration
        // after a nap gives startled, then celebration.
        if (!chosen || *chosen == DozGesture::greeting)
            return {DozGesture::startled};
        return {DozGesture::startled, *chosen};
    }
    if (chosen)
        return {*chosen};
    return {};
}

std::optional<DozGesture> DozChoreographer::transition(const DozActivity& activity,
                                                       bool motionEnabled,
                                                       std::optional<bool> reactionsEnabled,
                                                       bool covered) {
    auto previous = std::exchange(activity_, activity);
    covered_ = covered;
    std::optional<DozReaction> fresh;
    // The batch number tells a new reaction from one already taken up: batch 4 is fresh on the
    // first call and ignored on the next.
    if (auto batch = activity.batch(); batch && lastReaction_ != batch) {
        lastReaction_ = batch;
        fresh = activity.reaction();
    }
    // Returning before motionEnabled_ is touched keeps a greeting due: if motion comes on while
    // covered, the first uncovered call still sees it as newly enabled.
    if (covered)
        return std::nullopt;
    if (!motionEnabled) {
        motionEnabled_ = false;
        if (fresh && reactionsEnabled.value_or(false))
            return gesture(*fresh);
        return std::nullopt;
    }
    bool wasEnabled = std::exchange(motionEnabled_, true);
    if (fresh) {
        if (reactionsEnabled.value_or(true))
            return gesture(*fresh);
        return std::nullopt;
    }
    if (activity.kind() == DozActivity::Kind::working) {
        // Work already under way is played again when motion has just come back.
        if (previous.kind() == DozActivity::Kind::working && wasEnabled)
            return std::nullopt;
        return DozGesture::working;
    }
    if (wasEnabled)
        return std::nullopt;
    return DozGesture::greeting;
}

std::optional<DozBeat> DozChoreographer::hold(std::optional<DozHold> hold, DozMotion motion) {
    if (!hold || motion == DozMotion::off) {
        // Turning motion off also clears the hold, so asking for the same hold once motion returns
        // counts as new and yields a beat.
        auto old = std::exchange(held_, std::nullopt);
        if (!old)
            return std::nullopt;
        auto [oldHold, oldMotion] = *old;
        bool animated = motion == DozMotion::animated && oldMotion == DozMotion::animated;
        // Only a nap that is released counts as waking, not one cut short because motion went off.
        if (!hold && oldHold == DozHold::napping && motion != DozMotion::off)
            wokeFromNap_ = true;
        return DozBeat{animated ? holdRelease(oldHold) : 0, DozPose{}};
    }
    auto wanted = std::pair{*hold, motion};
    // Stores and compares in one step. The motion is part of the pair, so the same hold under
    // another motion gives a new beat.
    if (std::exchange(held_, wanted) == wanted)
        return std::nullopt;
    if (motion == DozMotion::animated)
        return DozBeat{holdEntrance(*hold), holdPose(*hold)};
    return DozBeat{0, holdExpression(*hold)};
}

std::optional<DozCue> DozChoreographer::nextCue() {
    if (!motionEnabled_ || covered_ || held_)
        return std::nullopt;
    // Working cues leave idleIndex_ alone, so the idle cycle later goes on where it stopped.
    if (activity_.kind() == DozActivity::Kind::working)
        return DozCue{2.0, DozGesture::working};
    static constexpr DozCue cycle[] = {
        {8, DozGesture::curious}, {11, DozGesture::stretch}, {14, DozGesture::hop}};
    auto index = idleIndex_ % 3;
    idleIndex_ = (index + 1) % 3;
    return cycle[index];
}

}  // namespace veltrin
