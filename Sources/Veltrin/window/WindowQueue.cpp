#include "Veltrin/window/WindowQueue.h"

namespace veltrin {

const Job* WindowQueue::job(const UUID& id) const {
    for (const auto& each : jobs())
        if (each.id == id)
            return &each;
    return nullptr;
}

}  // namespace veltrin
