#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "Veltrin/mascot/DozSceneWatch.h"
#include "Veltrin/mascot/DozStage.h"
#include "VeltrinCore/mascot/DozGesture.h"

namespace veltrin {

class DozClock;
class DozSystemState;
class DozWait;

// The bird for a sheet: it plays one gesture once, when cued and allowed to move, and stands
// still in the neutral pose otherwise. A gesture interrupted by the conditions (the
// application inactive, low power, less motion, the window hidden) snaps back to neutral and
// is not resumed; a moment plays at most once in its lifetime. Main thread only; `system` and
// `clock` must outlive it.
class DozMoment : public QWidget {
    Q_OBJECT

  public:
    DozMoment(double size, DozGesture gesture, bool cued, DozSystemState& system, DozClock& clock,
              QWidget* parent = nullptr);
    ~DozMoment() override;

    // The owner's signal that the gesture may play.
    void setCued(bool cued);

    // Whether the bird may move now.
    bool canMove() const;
    bool played() const { return played_; }
    // The pose drawn: the playing pose while moving is allowed and cued, else neutral.
    DozPose displayedPose() const;
    // The pose the gesture has reached (its last written keyframe).
    const DozPose& pose() const { return stage_.pose(); }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Playback {
        bool cued;
        bool enabled;
        bool operator==(const Playback&) const = default;
    };

    void reevaluate();
    void start();
    void playBeat(std::vector<DozBeat> beats, std::size_t next);
    void resetPose();

    double size_;
    DozGesture gesture_;
    bool cued_;
    DozClock& clock_;
    DozStage stage_;
    bool played_ = false;
    std::optional<Playback> running_;
    std::unique_ptr<DozWait> wait_;
    DozSceneWatch scene_;
};

}  // namespace veltrin
