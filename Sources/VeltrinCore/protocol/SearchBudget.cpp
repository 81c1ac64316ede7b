/*
 * Keeps the time figures from which a search judges whether one more probe is affordable, and
 * decides whether a finished copy saves enough to be handed back.
 */
#include "VeltrinCore/protocol/SearchBudget.h"

#include <algorithm>

namespace veltrin {

void SearchBudget::record(double seconds, const Reserve& reserve) {
    if (!reserved_)
        reserved_ = reserve(seconds);
    if (slowest_ <= seconds)
        slowest_ = seconds;
    last_ = seconds;
}

// If the first probe took 4 s and reserved 3 s, and a later one took 6 s, the demand is 1.5 × 6 +
// 3 = 12 s.
double SearchBudget::demand() const {
    // Probes vary in length, so the next one is planned at half again the slowest seen.
    return 1.5 * slowest_ + reserved_.value_or(0);
}

bool SearchBudget::isSmallerCandidate(Candidate first, Candidate second) {
    if (first.bytes != second.bytes)
        return first.bytes < second.bytes;
    return first.quality < second.quality;
}

double SearchBudget::jpegtranPassSeconds(double encodeSeconds, std::optional<double> measured) {
    return measured.value_or(encodeSeconds);
}

namespace ReadySaving {

std::int64_t requiredBytes(std::int64_t originalBytes) {
    // Adding 99 before dividing rounds up: an original of 25,601 bytes needs 257 saved, one of
    // 25,600 needs 256, and smaller ones stay at that minimum.
    return std::max(minimumBytes, (originalBytes + originalBytesPerRequiredByte - 1) /
                                      originalBytesPerRequiredByte);
}

std::int64_t requiredUnjudgedBytes(std::int64_t originalBytes) {
    return requiredBytes(originalBytes);
}

bool isWorthPublishing(std::int64_t originalBytes, std::int64_t resultBytes, bool judged) {
    if (originalBytes < 1 || resultBytes < 1 || resultBytes >= originalBytes)
        return false;
    auto required = judged ? requiredBytes(originalBytes) : requiredUnjudgedBytes(originalBytes);
    return originalBytes - resultBytes >= required;
}

}  // namespace ReadySaving

}  // namespace veltrin
