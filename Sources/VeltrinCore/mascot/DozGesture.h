#pragma once

#include <array>
#include <optional>
#include <vector>

#include "VeltrinCore/mascot/DozActivity.h"
#include "VeltrinCore/mascot/DozPose.h"

namespace veltrin {

// One keyframe: move from wherever the pose is now to `pose` over `duration` seconds.
struct DozBeat {
    double duration = 0;
    DozPose pose;

    bool operator==(const DozBeat&) const = default;
};

// The mascot's vocabulary of movement. Every gesture ends on the neutral pose.
enum class DozGesture {
    greeting,
    curious,
    stretch,
    hop,
    working,
    celebration,
    peek,
    startled,
    shrug,
    concern,
};

inline constexpr std::array allDozGestures{
    DozGesture::greeting, DozGesture::curious,     DozGesture::stretch, DozGesture::hop,
    DozGesture::working,  DozGesture::celebration, DozGesture::peek,    DozGesture::startled,
    DozGesture::shrug,    DozGesture::concern};

// The gesture's keyframes, in playing order.
std::vector<DozBeat> beats(DozGesture gesture);
// The sum of the beats' durations, in seconds.
double duration(DozGesture gesture);
// Where a player puts the bird, without animation, before the first beat: for peek the bird
// starts well below its place; nothing for the others, which start from the neutral pose.
std::optional<DozPose> entrance(DozGesture gesture);

// The gesture that plays a reaction.
DozGesture gesture(DozReaction reaction);

}  // namespace veltrin
