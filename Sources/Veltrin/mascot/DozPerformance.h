#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Veltrin/mascot/DozSceneWatch.h"
#include "VeltrinCore/mascot/DozActivity.h"
#include "VeltrinCore/mascot/DozChoreographer.h"
#include "VeltrinCore/mascot/DozNapClock.h"

class QWidget;

namespace veltrin {

class DozClock;
class DozStage;
class DozSystemState;
class DozWait;

// Plays the mascot on a stage for one window: eases into holds, plays the gestures the
// choreographer gives and then idle cues, naps after three minutes without input while the
// list is empty, and wakes on a click, key or scroll anywhere in the application, on hover
// over `host`, when the application becomes active, or when napping stops being allowed.
//
// Two tasks run on the clock's waits, each restarted only when its key changes: playback
// (activity, whether the bird may move, the hold, its motion, covered) and the nap watch
// (eligibility, napping). Input events are watched through an application event filter that
// never consumes them. Main thread only; `stage`, `system`, `clock` and `host` must outlive it.
class DozPerformance : public QObject {
  public:
    DozPerformance(DozStage& stage, DozSystemState& system, DozClock& clock, QWidget& host);
    ~DozPerformance() override;

    void setActivity(const DozActivity& activity);
    // A hold asked for by the window: anticipating while files are dragged over it.
    void setHold(std::optional<DozHold> hold);
    // Behind a sheet: nothing plays.
    void setCovered(bool covered);
    // Whether the bird may nap: while the job list is empty.
    void setNapsWhenIdle(bool naps);

    bool napping() const { return napping_; }
    DozPermission permission() const { return scene_.permission(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct PlaybackKey {
        DozActivity activity;
        bool enabled;
        std::optional<DozHold> hold;
        DozMotion holdMotion;
        bool covered;
        bool operator==(const PlaybackKey&) const = default;
    };
    struct NapKey {
        bool eligible;
        bool napping;
        bool operator==(const NapKey&) const = default;
    };
    using Then = std::function<void()>;

    std::optional<DozHold> effectiveHold() const;
    DozMotion holdMotion() const;
    PlaybackKey playbackKey() const;
    NapKey napKey() const;
    // Restarts each task whose key changed.
    void reevaluate();

    void startPlayback();
    void resumePlayback();
    void playGestures(std::vector<DozGesture> gestures, std::size_t next);
    void cueLoop();
    void settle(const DozBeat& beat, Then then);
    void perform(DozGesture gesture, Then then);
    void playBeats(std::vector<DozBeat> beats, std::size_t next, Then then);
    void resetPose();

    void startNapWatch();
    void napPass();
    void wake();

    DozStage& stage_;
    DozClock& clock_;
    QPointer<QWidget> host_;
    DozSceneWatch scene_;

    DozActivity activity_ = DozActivity::resting();
    std::optional<DozHold> hold_;
    bool covered_ = false;
    bool napsWhenIdle_ = false;

    DozChoreographer choreography_;
    bool napping_ = false;
    DozNapClock napClock_;

    std::optional<PlaybackKey> playbackRunning_;
    std::optional<NapKey> napRunning_;
    std::unique_ptr<DozWait> playbackWait_;
    std::unique_ptr<DozWait> napWait_;
};

}  // namespace veltrin
