/*
 * Turns a step and the share done within it into one overall fraction by interpolating between
 * neighbouring band starts. The ladder step's share is itself estimated from probe counts,
 * measured against the longest bisection.
 */
#include "VeltrinCore/queue/PDFProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace veltrin::PDFProgress {

namespace {

// Band starts, indexed by step, with and without the image ladder.
constexpr std::array<double, 6> withLadder{0, 0.05, 0.10, 0.65, 0.75, 0.95};
constexpr std::array<double, 6> withoutLadder{0, 0.10, 0.25, 0.25, 0.25, 0.95};

double start(std::size_t index, bool ladder) {
    // The index after the last step has no band start of its own; `end` closes the finishing band.
    if (index >= allSteps.size())
        return end;
    return ladder ? withLadder[index] : withoutLadder[index];
}

}  // namespace

std::optional<Step> step(int rawValue) {
    if (rawValue < 0 || rawValue >= static_cast<int>(allSteps.size()))
        return std::nullopt;
    return allSteps[static_cast<std::size_t>(rawValue)];
}

double fraction(Step step, double share, bool ladder) {
    const auto index = static_cast<std::size_t>(step);
    const double s = std::isfinite(share) && share > 0 ? std::min(share, 1.0) : 0;
    const double from = start(index, ladder);
    // Half of the ladder step, with the ladder, gives 0.10 + 0.5 * (0.65 - 0.10) = 0.375.
    return from + s * (start(index + 1, ladder) - from);
}

int maxProbes(int rungs) {
    if (rungs < 2)
        return 1;
    int bits = 0;
    // For rungs above 2^30 the shift reaches 31 bits, more than a 32-bit one can hold. 5 rungs
    // give 3 bits, so 4 probes.
    while ((std::int64_t{1} << bits) < rungs)
        ++bits;
    return bits + 1;
}

double ladderShare(const std::vector<int>& probes, const std::vector<bool>& decided, int rungs) {
    if (probes.empty() || probes.size() != decided.size())
        return 0;
    const double most = maxProbes(rungs);
    double sum = 0;
    for (std::size_t i = 0; i < probes.size(); ++i)
        sum += decided[i] ? 1 : std::min(probes[i] / most, 0.9);
    return sum / static_cast<double>(probes.size());
}

}  // namespace veltrin::PDFProgress
