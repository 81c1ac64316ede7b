/*
 * Plays the beats of one gesture on a DozStage and repaints the widget as the shown pose changes.
 * Changes of cue or permission go through reevaluate(), which calls start() only when their
 * combination differs from the last one. start() sets the entrance pose and playBeat() then chains
 * itself through clock waits, leaving the last beat's pose on the stage.
 */
#include "Veltrin/mascot/DozMoment.h"

#include <QPainter>
#include <cmath>

#include "Veltrin/mascot/Doz.h"
#include "Veltrin/mascot/DozClock.h"
#include "Veltrin/mascot/StagedDoz.h"

namespace veltrin {

DozMoment::DozMoment(double size, DozGesture gesture, bool cued, DozSystemState& system,
                     DozClock& clock, QWidget* parent)
    : QWidget(parent),
      size_(size),
      gesture_(gesture),
      cued_(cued),
      clock_(clock),
      scene_(*this, system, [this] { reevaluate(); }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    if (cued)
        stage_.setPose(entrance(gesture).value_or(DozPose{}));
    connect(&stage_, &DozStage::shownPoseChanged, this, qOverload<>(&QWidget::update));
    reevaluate();
}

DozMoment::~DozMoment() = default;

void DozMoment::setCued(bool cued) {
    cued_ = cued;
    reevaluate();
}

bool DozMoment::canMove() const {
    return scene_.permission().canMove();
}

DozPose DozMoment::displayedPose() const {
    return canMove() && cued_ ? stage_.shownPose() : DozPose{};
}

QSize DozMoment::sizeHint() const {
    // Rounded up so that a fractional size is not cut off: 63.5 gives 64.
    int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void DozMoment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Doz{size_, displayedPose(), DozArtworkStyle::articulated, 1, colorScheme(*this)}.paint(painter);
}

void DozMoment::reevaluate() {
    Playback key{cued_, canMove()};
    update();
    if (key == running_)
        return;
    running_ = key;
    // Cancels the beat still to come; otherwise the old chain would go on moving the stage after
    // the reset.
    wait_.reset();
    start();
}

void DozMoment::start() {
    // played_ is never cleared, so a second cue also ends in the neutral pose.
    if (!cued_ || !canMove() || played_) {
        resetPose();
        return;
    }
    played_ = true;
    stage_.setPose(entrance(gesture_).value_or(DozPose{}));
    playBeat(beats(gesture_), 0);
}

void DozMoment::playBeat(std::vector<DozBeat> beats, std::size_t next) {
    if (next == beats.size())
        return;
    auto beat = beats[next];
    stage_.animatePose(beat.pose, beat.duration, DozStage::easeInOut());
    // Replaces the wait whose call may be running now, which DozWait allows.
    wait_ = clock_.wait(beat.duration, [this, beats = std::move(beats), next]() mutable {
        playBeat(std::move(beats), next + 1);
    });
}

void DozMoment::resetPose() {
    stage_.setPose(DozPose{});
}

}  // namespace veltrin
