/*
 * Adds up the seconds of closed spans, measures the one still open, and leaves the verdict to
 * DetailTime::isOpen.
 */
#include "VeltrinWorker/job/DetailBudget.h"

#include "VeltrinCore/base/DecimalText.h"
#include "VeltrinCore/quality/FineDetail.h"

namespace veltrin {

namespace {

double secondsBetween(Clock::TimePoint from, Clock::TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

DetailBudget::DetailBudget(Clock::TimePoint started, std::optional<double> allowedSetting,
                           std::optional<double> ceilingSetting)
    : started_(started),
      allowed_(shorterOf(allowedSetting, DetailTime::seconds)),
      deadline_(shorterOf(ceilingSetting, DetailTime::ceiling)) {}

void DetailBudget::end(Clock::TimePoint now) {
    // An end without a begin adds nothing, and the reset keeps a second end from counting the same
    // span twice.
    if (begun_)
        spent_ += secondsBetween(*begun_, now);
    begun_.reset();
}

bool DetailBudget::isOpen(Clock::TimePoint now) const {
    std::optional<double> running;
    if (begun_)
        running = secondsBetween(*begun_, now);
    // After closed spans of 10 s and 5 s, 2 s into a third, `spent_` is 15 and `running` 2.
    return DetailTime::isOpen(spent_, running, secondsBetween(started_, now), allowed_, deadline_);
}

}  // namespace veltrin
