#include "VeltrinWorker/job/DetailBudget.h"

#include "VeltrinCore/base/DecimalText.h"
#include "VeltrinCore/quality/FineDetail.h"

namespace veltrin {

namespace {

double secondsBetween(DetailBudget::Clock::time_point from, DetailBudget::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

DetailBudget::DetailBudget(Clock::time_point started, std::optional<std::string_view> allowedValue,
                           std::optional<std::string_view> ceilingValue)
    : started_(started),
      allowed_(shorterOf(allowedValue, DetailTime::seconds)),
      deadline_(shorterOf(ceilingValue, DetailTime::ceiling)) {}

void DetailBudget::end(Clock::time_point now) {
    if (begun_)
        spent_ += secondsBetween(*begun_, now);
    begun_.reset();
}

bool DetailBudget::isOpen(Clock::time_point now) const {
    std::optional<double> running;
    if (begun_)
        running = secondsBetween(*begun_, now);
    return DetailTime::isOpen(spent_, running, secondsBetween(started_, now), allowed_, deadline_);
}

}  // namespace veltrin
