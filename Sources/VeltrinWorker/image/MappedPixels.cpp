/*
 * Ties one memory mapping to one owner: the constructor obtains it, moves hand over its address
 * and length, and the destructor releases it.
 */
#include "VeltrinWorker/image/MappedPixels.h"

#include <sys/mman.h>

#include <utility>

#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {

MappedPixels::MappedPixels(std::size_t count) {
    void* mapping = count == 0 ? MAP_FAILED
                               : mmap(nullptr, count, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw VeltrinError(FailureKind::noMemory, "Could not allocate the image buffer.");
    data_ = static_cast<std::uint8_t*>(mapping);
    count_ = count;
}

MappedPixels::~MappedPixels() {
    // A moved-from object holds null, so the mapping is released once, by its last owner.
    if (data_ != nullptr)
        munmap(data_, count_);
}

MappedPixels::MappedPixels(MappedPixels&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}

MappedPixels& MappedPixels::operator=(MappedPixels&& other) noexcept {
    if (this != &other) {
        // The old mapping must go before its address is overwritten, or it would leak.
        if (data_ != nullptr)
            munmap(data_, count_);
        data_ = std::exchange(other.data_, nullptr);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

}  // namespace veltrin
