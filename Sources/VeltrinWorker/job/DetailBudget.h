#pragma once

#include <chrono>
#include <optional>

namespace veltrin {

// The time one job may spend on fine-detail checks. The PDF job opens a span before a check
// and closes it after; concurrent page checks only read isOpen().
class DetailBudget {
  public:
    using Clock = std::chrono::steady_clock;

    // `allowedValue` and `ceilingValue` are the texts of VELTRIN_DETAIL_BUDGET_SECONDS and
    // VELTRIN_DETAIL_CEILING_SECONDS; each may only shorten its limit (50 s and 110 s).
    DetailBudget(Clock::time_point started, std::optional<std::string_view> allowedValue,
                 std::optional<std::string_view> ceilingValue);

    void begin(Clock::time_point now) { begun_ = now; }
    void end(Clock::time_point now);
    // Whether another fine-detail check may still start or go on at `now`.
    bool isOpen(Clock::time_point now) const;

    double allowed() const { return allowed_; }
    double deadline() const { return deadline_; }

  private:
    Clock::time_point started_;
    double allowed_;
    double deadline_;
    double spent_ = 0;
    std::optional<Clock::time_point> begun_;
};

}  // namespace veltrin
