#include "VeltrinCore/sound/Fourier.h"

#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

namespace veltrin::Fourier {

namespace {

// What a transform of one size needs, made once per size and thread: a check transforms the same
// few sizes thousands of times.
struct Plan {
    std::size_t count = 0;
    // The pairs of places the bit-reversed order exchanges, one after the other.
    std::vector<std::size_t> swaps;
    // e^(-2 pi i k / count) for each k under count / 2, each computed on its own so that no
    // rounding builds up over the turns.
    std::vector<std::complex<double>> turns;
};

Plan makePlan(std::size_t count) {
    Plan plan{count, {}, std::vector<std::complex<double>>(count / 2)};
    for (std::size_t i = 1, j = 0; i < count; ++i) {
        std::size_t bit = count >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            plan.swaps.push_back(i);
            plan.swaps.push_back(j);
        }
    }
    for (std::size_t k = 0; k < count / 2; ++k) {
        const double angle =
            -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(count);
        plan.turns[k] = {std::cos(angle), std::sin(angle)};
    }
    return plan;
}

const Plan& planFor(std::size_t count) {
    thread_local std::vector<Plan> plans;
    for (const auto& plan : plans)
        if (plan.count == count)
            return plan;
    plans.push_back(makePlan(count));
    return plans.back();
}

// Combines the bit-reversed values, stage by stage, into their transform (`sign` 1 forward, -1
// inverse, undivided).
void combine(std::vector<std::complex<double>>& values, const Plan& plan, double sign) {
    const std::size_t count = values.size();
    auto* data = reinterpret_cast<double*>(values.data());
    for (std::size_t half = 1; half < count; half <<= 1) {
        const std::size_t stride = count / (2 * half);
        for (std::size_t start = 0; start < count; start += 2 * half)
            for (std::size_t k = 0; k < half; ++k) {
                const double turnRe = plan.turns[k * stride].real();
                const double turnIm = sign * plan.turns[k * stride].imag();
                double* even = data + 2 * (start + k);
                double* odd = data + 2 * (start + k + half);
                const double oddRe = odd[0] * turnRe - odd[1] * turnIm;
                const double oddIm = odd[0] * turnIm + odd[1] * turnRe;
                odd[0] = even[0] - oddRe;
                odd[1] = even[1] - oddIm;
                even[0] += oddRe;
                even[1] += oddIm;
            }
    }
}

}  // namespace

void transform(std::vector<std::complex<double>>& values, bool inverse) {
    const std::size_t count = values.size();
    assert((count & (count - 1)) == 0);
    if (count < 2)
        return;
    const Plan& plan = planFor(count);
    for (std::size_t i = 0; i < plan.swaps.size(); i += 2)
        std::swap(values[plan.swaps[i]], values[plan.swaps[i + 1]]);
    combine(values, plan, inverse ? -1 : 1);
    if (inverse)
        for (auto& value : values)
            value /= static_cast<double>(count);
}

std::size_t sizeFor(std::size_t count) {
    std::size_t size = 1;
    while (size < count)
        size <<= 1;
    return size;
}

}  // namespace veltrin::Fourier
