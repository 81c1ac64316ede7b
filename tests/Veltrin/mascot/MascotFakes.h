#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Veltrin/mascot/DozClock.h"
#include "Veltrin/mascot/DozSettings.h"
#include "Veltrin/mascot/DozStage.h"

namespace veltrin {

// A clock that moves only when a test advances it; uptime and waits share its time.
class FakeDozClock : public DozClock {
  public:
    double uptime() const override { return now_; }
    std::unique_ptr<DozWait> wait(double seconds, std::function<void()> done) override;

    // Runs every wait that falls due within `seconds`, in time order, moving the clock to
    // each, then to the end.
    void advance(double seconds);
    std::size_t pendingWaits() const;

  private:
    struct Pending {
        double due;
        std::uint64_t order;
        std::function<void()> done;
    };
    class Handle;

    double now_ = 1000;
    std::uint64_t next_ = 0;
    std::vector<std::shared_ptr<Pending>> pending_;
};

class FakeDozSettings : public DozSettings {
  public:
    bool lowPower() const override { return lowPower_; }
    bool reduceMotion() const override { return reduceMotion_; }
    void setLowPower(bool value);
    void setReduceMotion(bool value);

  private:
    bool lowPower_ = false;
    bool reduceMotion_ = false;
};

// Every pose written on a stage, in order.
class PoseLog {
  public:
    explicit PoseLog(DozStage& stage);
    const std::vector<DozPose>& poses() const { return poses_; }
    const DozPose& last() const { return poses_.back(); }
    void clear() { poses_.clear(); }

  private:
    QObject context_;
    std::vector<DozPose> poses_;
};

}  // namespace veltrin
