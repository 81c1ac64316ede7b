/*
 * Implements the test clock, settings and pose log. A wait is a shared Pending entry in the
 * clock's list, while the returned handle points to it weakly; an empty callback marks an entry as
 * cancelled or already run, and advance sweeps those out.
 */
#include "MascotFakes.h"

#include <algorithm>

namespace veltrin {

class FakeDozClock::Handle : public DozWait {
  public:
    explicit Handle(std::weak_ptr<Pending> pending) : pending_(std::move(pending)) {}
    ~Handle() override {
        // The entry may already be gone after running, or with the clock, so it is locked first.
        if (auto pending = pending_.lock())
            pending->done = nullptr;
    }

  private:
    std::weak_ptr<Pending> pending_;
};

std::unique_ptr<DozWait> FakeDozClock::wait(double seconds, std::function<void()> done) {
    auto pending = std::make_shared<Pending>(Pending{now_ + seconds, next_++, std::move(done)});
    pending_.push_back(pending);
    return std::make_unique<Handle>(pending);
}

void FakeDozClock::advance(double seconds) {
    double end = now_ + seconds;
    // The search starts again after each callback, since a callback may add or cancel waits; a new
    // one due before the end still runs in this call. Equal times run in the order of asking.
    for (;;) {
        std::erase_if(pending_, [](const auto& pending) { return !pending->done; });
        auto first = std::min_element(pending_.begin(), pending_.end(), [](auto& a, auto& b) {
            return a->due < b->due || (a->due == b->due && a->order < b->order);
        });
        // The small tolerance keeps rounding in sums such as 0.99 + 0.01 from missing a wait due
        // at 1.
        if (first == pending_.end() || (*first)->due > end + 1e-9)
            break;
        auto pending = *first;
        now_ = std::max(now_, pending->due);
        // The callback is taken out before it runs, so the wait no longer counts as pending and
        // the callback may destroy its own handle.
        auto done = std::exchange(pending->done, nullptr);
        done();
    }
    now_ = end;
}

std::size_t FakeDozClock::pendingWaits() const {
    return std::count_if(pending_.begin(), pending_.end(),
                         [](const auto& pending) { return pending->done != nullptr; });
}

void FakeDozSettings::setLowPower(bool value) {
    lowPower_ = value;
    emit changed();
}

void FakeDozSettings::setReduceMotion(bool value) {
    reduceMotion_ = value;
    emit changed();
}

PoseLog::PoseLog(DozStage& stage) {
    QObject::connect(&stage, &DozStage::poseChanged, &context_,
                     [this, &stage] { poses_.push_back(stage.pose()); });
}

}  // namespace veltrin
