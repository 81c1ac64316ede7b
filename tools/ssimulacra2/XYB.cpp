#include "ssimulacra2/XYB.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "ssimulacra2/ParallelFor.h"

namespace veltrin::ssimulacra2 {
namespace {

// The opsin absorbance matrix and bias of the XYB colour space.
constexpr float kMix[3][3] = {
    {0.30f, 0.622f, 0.078f},
    {0.23f, 0.692f, 0.078f},
    {0.24342268924547819f, 0.20476744424496821f, 0.55180986650955360f},
};
constexpr float kBias = 0.0037930732552754493f;

// Cube root for the positive mixed values, accurate to float precision: a first guess from the
// exponent bits, then two Halley steps. The library's cbrtf took as long as the rest of the
// colour transform.
float cubeRoot(float x) {
    const float guess = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) / 3 + 709921077u);
    float y = guess;
    for (int step = 0; step < 2; ++step) {
        const float cube = y * y * y;
        y *= (cube + 2 * x) / (2 * cube + x);
    }
    return y;
}

}  // namespace

void toPositiveXYB(LinearImage& image) {
    const float biasRoot = cubeRoot(kBias);
    const size_t width = size_t(image.width);
    parallelFor(size_t(image.height), [&](size_t y) {
        float* r = image.planes[0].data() + y * width;
        float* g = image.planes[1].data() + y * width;
        float* b = image.planes[2].data() + y * width;
        for (size_t x = 0; x < width; ++x) {
            float mixed[3];
            for (int i = 0; i < 3; ++i) {
                const float m = kMix[i][0] * r[x] + kMix[i][1] * g[x] + kMix[i][2] * b[x] + kBias;
                // Light is never negative, so the mix never falls below the bias; the floor only
                // keeps the cube root away from zero, where its first guess fails.
                mixed[i] = cubeRoot(std::max(m, kBias)) - biasRoot;
            }
            const float opsinX = 0.5f * (mixed[0] - mixed[1]);
            const float opsinY = 0.5f * (mixed[0] + mixed[1]);
            const float opsinB = mixed[2];
            r[x] = opsinX * 14.0f + 0.42f;
            g[x] = opsinY + 0.01f;
            b[x] = (opsinB - opsinY) + 0.55f;
        }
    });
}

}  // namespace veltrin::ssimulacra2
