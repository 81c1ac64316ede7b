/*
 * Holds the keyframe tables of the gestures and finds them by gesture. Each beat states a whole
 * pose, not a change to the one before: a channel left out travels back to neutral during that
 * beat, so a table must repeat a value to keep it. The closing empty pose relies on the same rule.
 * Durations are summed from the tables, so they follow an edit to the numbers.
 */
#include "VeltrinCore/mascot/DozGesture.h"

#include <numeric>

namespace veltrin {
namespace {

// Only the channels away from neutral are named; the pose's defaults are neutral.
const std::vector<DozBeat> greeting = {
    {0.2, {.lookX = -0.4, .eyeOpen = 0.15}},
    {0.35, {.angle = -3, .lookX = 0.5, .leftWing = -35, .brow = 0.8}},
    {0.3, {.leftWing = -12, .beakOpen = 0.7, .brow = 0.8}},
    {0.35, {}},
};

// The second beat repeats the first pose, which holds the look still for 0.45 seconds. The blink
// names only the eyes, so the head comes back to the middle before it turns the other way.
const std::vector<DozBeat> curious = {
    {0.35, {.angle = -3, .lookX = -1, .brow = 0.7}},
    {0.45, {.angle = -3, .lookX = -1, .brow = 0.7}},
    {0.12, {.eyeOpen = 0.05}},
    {0.38, {.angle = 3, .lookX = 1, .brow = -0.5}},
    {0.5, {.angle = 3, .lookX = 1, .beakOpen = 0.25, .brow = -0.5}},
    {0.6, {}},
};

// The eyes stay nearly shut for two beats because both name eyeOpen; the third leaves it out, and
// they open.
const std::vector<DozBeat> stretch = {
    {0.25, {.scaleX = 1.03, .scaleY = 0.96, .eyeOpen = 0.1}},
    {0.55,
     {.y = -3,
      .scaleX = 0.96,
      .scaleY = 1.06,
      .eyeOpen = 0.1,
      .leftWing = -60,
      .rightWing = 55,
      .beakOpen = 0.85}},
    {0.3, {.y = -3, .leftWing = -50, .rightWing = 45, .beakOpen = 0.4}},
    {0.7, {}},
};

// A negative y is upwards. The bird lands with y back at neutral but x still at 5, then returns
// sideways through 3 to 0.
const std::vector<DozBeat> hop = {
    {0.2, {.scaleX = 1.04, .scaleY = 0.94, .eyeOpen = 0.15, .leftWing = 10}},
    {0.3, {.angle = -4, .x = 5, .y = -9, .leftWing = -45, .rightWing = 35, .beakOpen = 0.4}},
    {0.3, {.angle = 3, .x = 5, .scaleX = 1.03, .scaleY = 0.96, .eyeOpen = 0.2, .leftWing = -15}},
    {0.35, {.angle = 3, .x = 3, .lookX = -0.6, .brow = 0.8}},
    {0.45, {}},
};

// The wings carry opposite signs to move as mirror images, and both swap sign from beat to beat,
// which makes the flapping.
const std::vector<DozBeat> working = {
    {0.35,
     {.angle = -2,
      .scaleX = 1.04,
      .scaleY = 0.97,
      .lookX = -0.4,
      .eyeOpen = 0.65,
      .leftWing = 16,
      .rightWing = -12,
      .brow = -0.8}},
    {0.45, {.angle = 2, .y = -2, .lookX = 0.5, .leftWing = -28, .rightWing = 24, .beakOpen = 0.55}},
    {0.3, {.eyeOpen = 0.1, .leftWing = 12, .rightWing = -10, .beakOpen = 0.2}},
    {0.4, {}},
};

// Two jumps, the second lower: y goes to -10, back to 0, to -4 and back to 0.
const std::vector<DozBeat> celebration = {
    {0.15, {.scaleX = 1.04, .scaleY = 0.94, .eyeOpen = 0.15}},
    {0.25, {.angle = -4, .y = -10, .leftWing = -65, .rightWing = 55, .beakOpen = 0.9, .brow = 0.8}},
    {0.2, {.scaleX = 1.03, .scaleY = 0.97, .eyeOpen = 0.25, .leftWing = -25, .rightWing = 20}},
    {0.2, {.angle = 3, .y = -4, .leftWing = -50, .rightWing = 45, .beakOpen = 0.7}},
    {0.2, {.angle = 4, .lookX = 0.3, .leftWing = -15, .brow = 1}},
    {0.4, {}},
};

// Starts from the pose entrance gives, so the first beat climbs from y 150 to 6. The last 6 are
// covered during the blink, which leaves y out.
const std::vector<DozBeat> peek = {
    {0.35, {.y = 6, .scaleX = 1.03, .scaleY = 0.97, .lookX = 0.4}},
    {0.12, {.lookX = 0.4, .eyeOpen = 0.05}},
    {0.25, {.lookX = 0.6, .beakOpen = 0.6, .brow = 0.6}},
    {0.28, {}},
};

// The blink repeats y and brow so that the bird stays raised while its eyes close.
const std::vector<DozBeat> startled = {
    {0.1, {.y = -3, .scaleX = 0.98, .scaleY = 1.03, .brow = 1}},
    {0.1, {.y = -3, .eyeOpen = 0.05, .brow = 1}},
    {0.15, {.y = -1, .lookX = 0.3, .brow = 0.6}},
    {0.35, {}},
};

// The second beat goes slightly further than the first, angle -5 to -6, so the bird keeps moving
// while the shrug is held. Only the left brow is raised.
const std::vector<DozBeat> shrug = {
    {0.2,
     {.angle = -5,
      .y = -2,
      .scaleY = 1.02,
      .lookX = 0.3,
      .leftWing = -32,
      .rightWing = 28,
      .beakOpen = 0.15,
      .leftBrow = 0.9}},
    {0.35,
     {.angle = -6,
      .y = -2,
      .scaleY = 1.02,
      .lookX = 0.35,
      .leftWing = -34,
      .rightWing = 30,
      .beakOpen = 0.1,
      .leftBrow = 1}},
    {0.2, {.angle = -2, .lookX = 0.15, .leftWing = -10, .rightWing = 8, .leftBrow = 0.4}},
    {0.25, {}},
};

// The blink repeats the angle, gaze and knitted brow; without them the bird would look up and
// relax for that beat.
const std::vector<DozBeat> concern = {
    {0.15, {.angle = 2, .lookX = 0.2, .lookY = 0.7, .browKnit = 1}},
    {0.1, {.angle = 2, .lookX = 0.2, .eyeOpen = 0.05, .lookY = 0.7, .browKnit = 1}},
    {0.3, {.angle = 3, .lookX = 0.3, .lookY = 1, .browKnit = 1}},
    {0.25, {}},
};

}  // namespace

std::vector<DozBeat> beats(DozGesture gesture) {
    switch (gesture) {
        case DozGesture::greeting:
            return greeting;
        case DozGesture::curious:
            return curious;
        case DozGesture::stretch:
            return stretch;
        case DozGesture::hop:
            return hop;
        case DozGesture::working:
            return working;
        case DozGesture::celebration:
            return celebration;
        case DozGesture::peek:
            return peek;
        case DozGesture::startled:
            return startled;
        case DozGesture::shrug:
            return shrug;
        case DozGesture::concern:
            return concern;
    }
    // Reached only by a value outside the enumerators; the empty list then gives a duration of 0.
    return {};
}

// For peek this is 0.35 + 0.12 + 0.25 + 0.28, or 1 second; the jump to the entrance pose adds
// nothing.
double duration(DozGesture gesture) {
    auto all = beats(gesture);
    return std::accumulate(all.begin(), all.end(), 0.0,
                           [](double sum, const DozBeat& beat) { return sum + beat.duration; });
}

std::optional<DozPose> entrance(DozGesture gesture) {
    if (gesture == DozGesture::peek)
        return DozPose{.y = 150};
    return std::nullopt;
}

// Concern leaves the switch instead of returning inside it, so every path ends in a return.
DozGesture gesture(DozReaction reaction) {
    switch (reaction) {
        case DozReaction::celebrate:
            return DozGesture::celebration;
        case DozReaction::shrug:
            return DozGesture::shrug;
        case DozReaction::concern:
            break;
    }
    return DozGesture::concern;
}

}  // namespace veltrin
