#include "Veltrin/window/WindowQueue.h"

#include "VeltrinCore/queue/TimeLeft.h"

namespace veltrin {

const Job* WindowQueue::job(const UUID& id) const {
    for (const auto& each : jobs())
        if (each.id == id)
            return &each;
    return nullptr;
}

std::optional<std::filesystem::path> WindowQueue::revealing() const {
    return std::nullopt;
}

std::optional<double> WindowQueue::secondsLeft() const {
    return TimeLeft::ofRunningList(jobs());
}

}  // namespace veltrin
