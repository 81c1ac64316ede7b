/*
 * Turns window events into instructions for one performance, which acts on the stage that both
 * birds draw from, so header and empty state show the same pose. The performance is built from the
 * stage and relies on it being constructed first.
 */
#include "Veltrin/mascot/DozWindowMascot.h"

#include "Veltrin/mascot/StagedDoz.h"
#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/mascot/FileOutcome.h"

namespace veltrin {

DozWindowMascot::DozWindowMascot(QWidget& content, DozSystemState& system, DozClock& clock)
    : performance_(stage_, system, clock, content) {
    performance_.setNapsWhenIdle(true);
}

void DozWindowMascot::showJobs(const std::vector<Job>& jobs) {
    // The tracker must take in the new outcomes before its activity is read.
    tracker_.update(outcomes(jobs));
    performance_.setActivity(tracker_.activity());
    performance_.setNapsWhenIdle(jobs.empty());
}

void DozWindowMascot::setTargeted(bool targeted) {
    performance_.setHold(targeted ? std::optional(DozHold::anticipating) : std::nullopt);
}

void DozWindowMascot::setCovered(bool covered) {
    performance_.setCovered(covered);
}

StagedDoz* DozWindowMascot::headerBird(QWidget* parent) {
    return new StagedDoz(stage_, 50, DozPose::headerMotionScale, parent);
}

StagedDoz* DozWindowMascot::emptyStateBird(QWidget* parent) {
    return new StagedDoz(stage_, 180, 1, parent);
}

}  // namespace veltrin
