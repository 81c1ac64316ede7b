#include "butteraugli/Opsin.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "butteraugli/GaussianBlur.h"
#include "ssimulacra2/FusedFloat.h"

namespace veltrin::butteraugli {
namespace {

using ssimulacra2::fused;

constexpr float kIntensityTarget = 80;  // nits of the sRGB white the images are seen at

// Absorbance mixing of the three cone types: rows of weights for red, green and blue, then the
// constant each adds.
constexpr float kMix[3][4] = {
    {0.29956550340058319f, 0.63373087833825936f, 0.077705617820981968f, 1.7557483643287353f},
    {0.22158691104574774f, 0.69391388044116142f, 0.0987313588422f, 1.7557483643287353f},
    {0.02f, 0.02f, 0.20480129041026129f, 12.226454707163354f},
};

[[gnu::always_inline]] inline float absorbance(int cone, float r, float g, float b) {
    const float* m = kMix[cone];
    return fused(m[0], r, fused(m[1], g, fused(m[2], b, m[3])));
}

// log2 by a rational approximation after reducing the mantissa to [2/3, 4/3).
[[gnu::always_inline]] inline float fastLog2(float x) {
    const std::int32_t bits = std::bit_cast<std::int32_t>(x);
    const std::int32_t exponent = (bits - 0x3f2aaaab) >> 23;
    const float mantissa = std::bit_cast<float>(bits - (exponent << 23)) - 1.0f;
    float p = 7.4245873327820566E-01f;
    p = fused(p, mantissa, 1.4287160470083755E+00f);
    p = fused(p, mantissa, -1.8503833400518310E-06f);
    float q = 1.7409343003366853E-01f;
    q = fused(q, mantissa, 1.0096718572241148E+00f);
    q = fused(q, mantissa, 9.9032814277590719E-01f);
    return p / q + float(exponent);
}

// The response curve: logarithmic, with an offset that keeps it near linear in the dark.
[[gnu::always_inline]] inline float gamma(float v) {
    const float multiplier = 19.245013259874995f * 0.693147180559945f;
    return fused(multiplier, fastLog2(std::max(v, 0.0f) + 9.9710635769299145f),
                 -23.16046239805755f);
}

// One cone's response to the pixel's light `light`, scaled by the sensitivity that the light of
// its blurred surroundings `surround` leaves it, never below the cone's floor.
[[gnu::always_inline]] inline float response(int cone, const float (&light)[3],
                                             const float (&surround)[3]) {
    constexpr float kLeast = 1e-4f;
    const float floor = kMix[cone][3];
    const float around =
        std::max(std::max(absorbance(cone, surround[0], surround[1], surround[2]), floor), kLeast);
    const float sensitivity = std::max(gamma(around) / around, kLeast);
    return std::max(absorbance(cone, light[0], light[1], light[2]) * sensitivity, floor);
}

VELTRIN_FAST_KERNEL
void opsinRow(const float* blurR, const float* blurG, const float* blurB, int width,
              float* __restrict r, float* __restrict g, float* __restrict b) {
    for (int x = 0; x < width; ++x) {
        const float surround[3] = {blurR[x] * kIntensityTarget, blurG[x] * kIntensityTarget,
                                   blurB[x] * kIntensityTarget};
        const float light[3] = {r[x] * kIntensityTarget, g[x] * kIntensityTarget,
                                b[x] * kIntensityTarget};
        const float cone0 = response(0, light, surround);
        const float cone1 = response(1, light, surround);
        const float cone2 = response(2, light, surround);
        r[x] = cone0 - cone1;
        g[x] = cone0 + cone1;
        b[x] = cone2;
    }
}

}  // namespace

void toOpsinDynamics(std::array<Plane, 3>& planes) {
    const std::array<Plane, 3> surround = {blurred(planes[0], 1.2f), blurred(planes[1], 1.2f),
                                           blurred(planes[2], 1.2f)};
    forEachRow(planes[0].height, [&](int y) {
        opsinRow(surround[0].row(y), surround[1].row(y), surround[2].row(y), planes[0].width,
                 planes[0].row(y), planes[1].row(y), planes[2].row(y));
    });
}

}  // namespace veltrin::butteraugli
