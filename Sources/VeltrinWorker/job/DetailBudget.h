#pragma once

#include <optional>

#include "VeltrinCore/base/Clock.h"

namespace veltrin {

// The time one job may spend on fine-detail checks. The PDF job opens a span before a check
// and closes it after; concurrent page checks only read isOpen(). Every time is a reading of
// the job's Clock.
class DetailBudget {
  public:
    // `allowedSetting` and `ceilingSetting` are the seconds of VELTRIN_DETAIL_BUDGET_SECONDS and
    // VELTRIN_DETAIL_CEILING_SECONDS; each may only shorten its limit (50 s and 110 s).
    DetailBudget(Clock::TimePoint started, std::optional<double> allowedSetting,
                 std::optional<double> ceilingSetting);

    void begin(Clock::TimePoint now) { begun_ = now; }
    void end(Clock::TimePoint now);
    // Whether another fine-detail check may still start or go on at `now`.
    bool isOpen(Clock::TimePoint now) const;

    double allowed() const { return allowed_; }
    double deadline() const { return deadline_; }

  private:
    Clock::TimePoint started_;
    double allowed_;
    double deadline_;
    double spent_ = 0;
    std::optional<Clock::TimePoint> begun_;
};

}  // namespace veltrin
