#include "butteraugli/Plane.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "ssimulacra2/ParallelFor.h"

namespace veltrin::butteraugli {
namespace {

using ssimulacra2::LargeBuffer;

// Buffers of dropped planes, handed out again to planes that fit in them.
class PlaneStore {
  public:
    LargeBuffer<float> take(std::size_t count) {
        {
            std::lock_guard lock(mutex_);
            auto best = spare_.end();
            for (auto it = spare_.begin(); it != spare_.end(); ++it) {
                if (it->size() >= count && (best == spare_.end() || it->size() < best->size())) {
                    best = it;
                }
            }
            if (best != spare_.end()) {
                LargeBuffer<float> buffer = std::move(*best);
                spare_.erase(best);
                return buffer;
            }
        }
        return LargeBuffer<float>(count);
    }

    void give(LargeBuffer<float> buffer) noexcept {
        std::lock_guard lock(mutex_);
        try {
            spare_.push_back(std::move(buffer));
        } catch (...) {
            // Without room to keep it, the buffer is simply released.
        }
    }

  private:
    std::mutex mutex_;
    std::vector<LargeBuffer<float>> spare_;
};

PlaneStore& store() {
    static PlaneStore instance;
    return instance;
}

}  // namespace

Plane::Plane(int width, int height)
    : width(width),
      height(height),
      values(store().take(std::size_t(width) * std::size_t(height))) {}

Plane::Plane(int width, int height, LargeBuffer<float> values)
    : width(width), height(height), values(std::move(values)) {}

Plane Plane::zeros(int width, int height) {
    Plane plane(width, height);
    forEachRow(height, [&](int y) { std::fill(plane.row(y), plane.row(y) + width, 0.0f); });
    return plane;
}

Plane& Plane::operator=(Plane&& other) noexcept {
    if (this != &other) {
        release();
        width = other.width;
        height = other.height;
        values = std::move(other.values);
    }
    return *this;
}

Plane::~Plane() {
    release();
}

void Plane::release() noexcept {
    if (values.data() != nullptr) {
        store().give(std::move(values));
    }
}

void forEachRow(int height, const std::function<void(int)>& work) {
    ssimulacra2::parallelFor(std::size_t(height), [&](std::size_t y) { work(int(y)); });
}

}  // namespace veltrin::butteraugli
