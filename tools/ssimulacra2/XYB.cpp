#include "ssimulacra2/XYB.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "ssimulacra2/FusedFloat.h"
#include "ssimulacra2/ParallelFor.h"

namespace veltrin::ssimulacra2 {
namespace {

// The opsin absorbance matrix and bias of the XYB colour space; each row sums to 1 in single
// precision.
constexpr float kMix[3][3] = {
    {0.30f, 1.0f - 0.078f - 0.30f, 0.078f},
    {0.23f, 1.0f - 0.078f - 0.23f, 0.078f},
    {0.24342268924547819f, 0.20476744424496821f,
     1.0f - 0.24342268924547819f - 0.20476744424496821f},
};
constexpr float kBias = 0.0037930732552754493f;

// cbrt(x) + add for x ≥ 0, the metric's own way: a first guess at x^(−1/3) from the exponent
// bits, four Newton steps, then x · r².
__attribute__((always_inline)) inline float cubeRootPlus(float x, float add) {
    const float third = 1.0f / 3, fourThirds = 4.0f / 3;
    const float xThird = third * x;
    const auto bits = std::bit_cast<std::int32_t>(x);
    float r = std::bit_cast<float>(bits == 0 ? 0 : 0x54800000 - (bits >> 23) * 0x002AAAAA);
    for (int step = 0; step < 3; ++step) {
        const float r2 = r * r;
        r = fused(-xThird, r2 * r2, fourThirds * r);
    }
    float r2 = r * r;
    r = fused(third, fused(-x, r2 * r2, r), r);
    r2 = r * r;
    return fused(r2, x, add);
}

VELTRIN_FAST_KERNEL
void toPositiveXYBRow(float* r, float* g, float* b, size_t width, float negativeBiasRoot) {
    for (size_t x = 0; x < width; ++x) {
        float mixed[3];
        for (int i = 0; i < 3; ++i) {
            const float m =
                fused(kMix[i][0], r[x], fused(kMix[i][1], g[x], fused(kMix[i][2], b[x], kBias)));
            mixed[i] = cubeRootPlus(std::max(m, 0.0f), negativeBiasRoot);
        }
        const float opsinX = 0.5f * (mixed[0] - mixed[1]);
        const float opsinY = 0.5f * (mixed[0] + mixed[1]);
        r[x] = opsinX * 14.0f + 0.42f;
        g[x] = opsinY + 0.01f;
        b[x] = (mixed[2] - opsinY) + 0.55f;
    }
}

}  // namespace

void toPositiveXYB(LinearImage& image) {
    const float negativeBiasRoot = -std::cbrt(kBias);
    const size_t width = size_t(image.width);
    parallelFor(size_t(image.height), [&](size_t y) {
        toPositiveXYBRow(image.planes[0].data() + y * width, image.planes[1].data() + y * width,
                         image.planes[2].data() + y * width, width, negativeBiasRoot);
    });
}

}  // namespace veltrin::ssimulacra2
