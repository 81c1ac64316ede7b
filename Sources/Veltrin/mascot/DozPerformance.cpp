/*
 * Turns the state of the window into poses on a DozStage. The setters and the scene watch end in
 * reevaluate(), which decides whether playback or the nap watch starts again. Playback is a chain
 * of callbacks: a hold to settle into, or else the gestures beat by beat and then the idle cues.
 * Its links keep their wait in playbackWait_, so resetting that one member stops the chain. The
 * nap watch reaches playback through napping_, which becomes a hold.
 */
#include "Veltrin/mascot/DozPerformance.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "Veltrin/mascot/DozClock.h"
#include "Veltrin/mascot/DozStage.h"
#include "Veltrin/mascot/DozSystemState.h"

namespace veltrin {
namespace {

bool isInput(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
           type == QEvent::KeyPress || type == QEvent::Wheel;
}

bool isHover(QEvent::Type type) {
    return type == QEvent::Enter || type == QEvent::Leave || type == QEvent::HoverEnter ||
           type == QEvent::HoverMove || type == QEvent::HoverLeave || type == QEvent::MouseMove;
}

}  // namespace

DozPerformance::DozPerformance(DozStage& stage, DozSystemState& system, DozClock& clock,
                               QWidget& host)
    : stage_(stage),
      clock_(clock),
      host_(&host),
      scene_(host, system, [this] { reevaluate(); }),
      napClock_(clock.uptime()) {
    // Makes Qt send hover events to the host, including moves with no button pressed.
    host.setAttribute(Qt::WA_Hover);
    connect(&system, &DozSystemState::activated, this, [this] { wake(); });
    QCoreApplication::instance()->installEventFilter(this);
    // Both running keys are still empty, so this starts both tasks.
    reevaluate();
}

DozPerformance::~DozPerformance() {
    QCoreApplication::instance()->removeEventFilter(this);
}

void DozPerformance::setActivity(const DozActivity& activity) {
    activity_ = activity;
    reevaluate();
}

void DozPerformance::setHold(std::optional<DozHold> hold) {
    hold_ = hold;
    reevaluate();
}

void DozPerformance::setCovered(bool covered) {
    covered_ = covered;
    reevaluate();
}

void DozPerformance::setNapsWhenIdle(bool naps) {
    napsWhenIdle_ = naps;
    reevaluate();
}

bool DozPerformance::eventFilter(QObject* watched, QEvent* event) {
    if (isInput(event->type())) {
        wake();
    } else if (isHover(event->type()) && host_) {
        // The application filter also sees objects that are not widgets; the cast gives null for
        // them and they are skipped.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == host_ || host_->isAncestorOf(widget)))
            wake();
    }
    return false;
}

std::optional<DozHold> DozPerformance::effectiveHold() const {
    // A hold set by the window wins over a nap.
    if (hold_)
        return hold_;
    if (napping_)
        return DozHold::napping;
    return std::nullopt;
}

DozMotion DozPerformance::holdMotion() const {
    return covered_ ? DozMotion::off : permission().holds();
}

DozPerformance::PlaybackKey DozPerformance::playbackKey() const {
    return {activity_, permission().canMove(), effectiveHold(), holdMotion(), covered_};
}

DozPerformance::NapKey DozPerformance::napKey() const {
    // Tests hold_ and not effectiveHold(): a nap is itself a hold there, and would make itself
    // ineligible and end at once.
    bool eligible = napsWhenIdle_ && !hold_ && !covered_ && permission().holds() != DozMotion::off;
    return {eligible, napping_};
}

void DozPerformance::reevaluate() {
    if (auto key = napKey(); key != napRunning_) {
        // Stored before the task starts, because startNapWatch() can come back here through
        // wake(). The playback key is read afterwards and so sees the result.
        napRunning_ = key;
        startNapWatch();
    }
    if (auto key = playbackKey(); key != playbackRunning_) {
        playbackRunning_ = key;
        startPlayback();
    }
}

void DozPerformance::startPlayback() {
    // resumePlayback() may return without setting a new wait, and the old chain would then run on.
    playbackWait_.reset();
    if (auto beat = choreography_.hold(effectiveHold(), holdMotion()))
        settle(*beat, [this] { resumePlayback(); });
    else
        resumePlayback();
}

void DozPerformance::resumePlayback() {
    // The bird stays in the hold's pose until a changed key starts playback again.
    if (choreography_.isHolding())
        return;
    resetPose();
    auto permitted = permission();
    // Called even when covered, so that the choreographer is told of the state; the gestures it
    // gives are then dropped.
    auto gestures = choreography_.resume(activity_, permitted.canMove(),
                                         permitted.holds() == DozMotion::animated, covered_);
    if (covered_)
        return;
    playGestures(std::move(gestures), 0);
}

void DozPerformance::playGestures(std::vector<DozGesture> gestures, std::size_t next) {
    if (next < gestures.size()) {
        // Copied out first: the lambda takes the vector over, and the order in which arguments are
        // evaluated is not fixed.
        auto gesture = gestures[next];
        perform(gesture, [this, gestures = std::move(gestures), next]() mutable {
            playGestures(std::move(gestures), next + 1);
        });
        return;
    }
    if (permission().canMove())
        cueLoop();
}

void DozPerformance::cueLoop() {
    auto cue = choreography_.nextCue();
    // With no cue the loop ends, until playback next starts.
    if (!cue)
        return;
    playbackWait_ = clock_.wait(
        cue->pause, [this, gesture = cue->gesture] { perform(gesture, [this] { cueLoop(); }); });
}

void DozPerformance::settle(const DozBeat& beat, Then then) {
    // Without a duration the pose jumps and `then` runs before this returns, with no pass through
    // the event loop.
    if (beat.duration <= 0) {
        stage_.setPose(beat.pose);
        then();
        return;
    }
    stage_.animatePose(beat.pose, beat.duration, DozStage::easeOut());
    playbackWait_ = clock_.wait(beat.duration, std::move(then));
}

void DozPerformance::perform(DozGesture gesture, Then then) {
    playBeats(beats(gesture), 0, std::move(then));
}

void DozPerformance::playBeats(std::vector<DozBeat> beats, std::size_t next, Then then) {
    if (next == beats.size()) {
        then();
        return;
    }
    auto beat = beats[next];
    stage_.animatePose(beat.pose, beat.duration, DozStage::easeInOut());
    // This destroys the wait whose call may be running. The beats and `then` were moved into this
    // function's parameters, so they do not go with it.
    playbackWait_ = clock_.wait(
        beat.duration, [this, beats = std::move(beats), next, then = std::move(then)]() mutable {
            playBeats(std::move(beats), next + 1, std::move(then));
        });
}

void DozPerformance::resetPose() {
    stage_.setPose(DozPose{});
}

void DozPerformance::startNapWatch() {
    napWait_.reset();
    if (!napKey().eligible) {
        // Losing eligibility ends a nap in progress.
        if (napping_)
            wake();
        return;
    }
    if (napping_)
        return;
    // Time spent ineligible must not count towards the nap.
    napClock_.touch(clock_.uptime());
    napPass();
}

void DozPerformance::napPass() {
    double now = clock_.uptime();
    double remaining = napClock_.remaining(now);
    if (napClock_.tick(now)) {
        napping_ = true;
        reevaluate();
        return;
    }
    // Input does not restart this wait; wake() touches the nap clock and the next pass waits for
    // what is left. The wait also counts computer sleep, which uptime does not: if 100 of 180
    // seconds are slept through, uptime is only 80 further on and the pass waits again.
    napWait_ = clock_.wait(remaining, [this] { napPass(); });
}

void DozPerformance::wake() {
    bool wasNapping = napClock_.touch(clock_.uptime());
    // Runs on each input event, so it goes on only when a nap has ended. The changed nap key then
    // starts a new watch.
    if (wasNapping || napping_) {
        napping_ = false;
        reevaluate();
    }
}

}  // namespace veltrin
