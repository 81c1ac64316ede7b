#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "VeltrinCore/mascot/DozActivity.h"
#include "VeltrinCore/mascot/DozGesture.h"
#include "VeltrinCore/mascot/DozHold.h"

namespace veltrin {

// An idle cue: wait `pause` seconds, then play `gesture`.
struct DozCue {
    double pause = 0;
    DozGesture gesture = DozGesture::curious;

    bool operator==(const DozCue&) const = default;
};

// Decides what the bird plays: gestures when its activity or the motion permission changes,
// holds, and idle cues. A plain value owned by the performance on the main thread; only a new
// instance resets it.
class DozChoreographer {
  public:
    DozChoreographer() = default;

    // Called whenever playback restarts. Returns the gestures to play now, in order (possibly
    // none): a new reaction before working before a greeting, which only motion becoming
    // enabled earns; after a nap the bird is startled first. A new reaction is used up even
    // when covered or without motion. `reactionsEnabled` absent follows `motionEnabled`.
    std::vector<DozGesture> resume(const DozActivity& activity, bool motionEnabled,
                                   std::optional<bool> reactionsEnabled, bool covered);
    // The same change of state without the after-nap rule: at most one gesture.
    std::optional<DozGesture> transition(const DozActivity& activity, bool motionEnabled,
                                         std::optional<bool> reactionsEnabled, bool covered);
    // Takes the hold asked for now (none to release) and the motion allowed; returns the beat
    // to animate into or out of it, or nothing when the hold in force is unchanged.
    std::optional<DozBeat> hold(std::optional<DozHold> hold, DozMotion motion);
    // The next idle cue, or nothing while motion is off, covered or holding. Advances the
    // cycle of idle gestures, which never restarts.
    std::optional<DozCue> nextCue();

    bool isHolding() const { return held_.has_value(); }

  private:
    DozActivity activity_ = DozActivity::resting();
    bool motionEnabled_ = false;
    std::optional<std::int64_t> lastReaction_;  // batch number of the last reaction taken up
    bool covered_ = false;
    std::int64_t idleIndex_ = 0;  // 0, 1 or 2
    std::optional<std::pair<DozHold, DozMotion>> held_;
    bool wokeFromNap_ = false;
};

}  // namespace veltrin
