#include "Veltrin/mascot/DozClock.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin {
namespace {

// One wait on the boot-time clock, which counts while the computer sleeps. Falls back to a
// precise Qt timer (monotonic) when the kernel gives no timer descriptor.
class BootTimer : public QObject {
  public:
    BootTimer(double seconds, std::function<void()> done) : done_(std::move(done)) {
        descriptor_ = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (descriptor_ < 0 || !arm(seconds)) {
            QTimer::singleShot(std::chrono::milliseconds(std::llround(seconds * 1000)),
                               Qt::PreciseTimer, this, [this] { fire(); });
            return;
        }
        notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { fire(); });
    }

    ~BootTimer() override {
        if (descriptor_ >= 0)
            close(descriptor_);
    }

    // Safe from inside the call: the timer is deleted from the event loop.
    void cancel() {
        done_ = nullptr;
        if (notifier_)
            notifier_->setEnabled(false);
        deleteLater();
    }

  private:
    bool arm(double seconds) {
        // A zero time would disarm the timer instead of firing it at once.
        auto nanoseconds = std::max<long long>(1, std::llround(seconds * 1e9));
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
        when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
        return timerfd_settime(descriptor_, 0, &when, nullptr) == 0;
    }

    void fire() {
        if (notifier_) {
            notifier_->setEnabled(false);
            std::uint64_t expirations = 0;
            [[maybe_unused]] auto ignored = read(descriptor_, &expirations, sizeof expirations);
        }
        // The call may destroy this wait; nothing of it is touched afterwards.
        if (auto done = std::exchange(done_, nullptr))
            done();
    }

    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> done_;
};

class BootWait : public DozWait {
  public:
    explicit BootWait(BootTimer* timer) : timer_(timer) {}
    ~BootWait() override {
        if (timer_)
            timer_->cancel();
    }

  private:
    QPointer<BootTimer> timer_;
};

class SystemClock : public DozClock {
  public:
    double uptime() const override { return systemClock().secondsSince(Clock::TimePoint{}); }

    std::unique_ptr<DozWait> wait(double seconds, std::function<void()> done) override {
        return std::make_unique<BootWait>(new BootTimer(seconds, std::move(done)));
    }
};

}  // namespace

DozClock& DozClock::system() {
    static SystemClock clock;
    return clock;
}

}  // namespace veltrin
