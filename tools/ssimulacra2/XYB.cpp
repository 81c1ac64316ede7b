/*
 * Turns rows of linear light into the shifted cube-root colour values that the metric works on,
 * overwriting the three input arrays. The entry point picks a path by what the processor supports:
 * eight pixels at a time with fused instructions, or one at a time. The eight-wide path hands its
 * leftover pixels to the scalar one, so the two must stay alike step for step, or a pixel's result
 * would depend on its position in the row and on the machine.
 */
#include "ssimulacra2/XYB.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "ssimulacra2/FusedFloat.h"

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
// Added to the mixes before the root is taken, which keeps dark pixels off the steep start of the
// cube root at 0; its own root is subtracted afterwards, so black comes back to about 0.
constexpr float kBias = 0.0037930732552754493f;
constexpr float kThird = 1.0f / 3, kFourThirds = 4.0f / 3;

// cbrt(x) + add for x ≥ 0, the metric's own way: a first guess at x^(−1/3) from the exponent
// bits, four Newton steps, then x · r².
__attribute__((always_inline)) inline float cubeRootPlus(float x, float add) {
    const float xThird = kThird * x;
    const auto bits = std::bit_cast<std::int32_t>(x);
    // The guess takes off a third of the exponent: for x = 1 the exponent field is 127 and the
    // guess about 0.833, which the loop improves to 0.950, 0.995 and 0.99996. Zero is set apart
    // because its guess would be 2^42, whose fourth power overflows, and 0 times infinity is NaN;
    // with r = 0 the result is simply `add`.
    float r = std::bit_cast<float>(bits == 0 ? 0 : 0x54800000 - (bits >> 23) * 0x002AAAAA);
    for (int step = 0; step < 3; ++step) {
        const float r2 = r * r;
        r = fused(-xThird, r2 * r2, kFourThirds * r);
    }
    float r2 = r * r;
    // The fourth step is the same Newton step, written as r plus a third of the small remainder r
    // − x · r⁴.
    r = fused(kThird, fused(-x, r2 * r2, r), r);
    r2 = r * r;
    return fused(r2, x, add);
}

// Converts the pixels from `first` up to, not including, `width`. Equal red, green and blue give
// nearly equal roots, so a gray lands at about X = 0.42 and B = 0.55, and white at about Y =
// 0.855.
void toPositiveXYBOneByOne(float* r, float* g, float* b, size_t first, size_t width,
                           float negativeBiasRoot) {
    for (size_t x = first; x < width; ++x) {
        // The three mixes are finished before anything is stored, because each needs the pixel's
        // original red, green and blue.
        float mixed[3];
        for (int i = 0; i < 3; ++i) {
            const float m =
                fused(kMix[i][0], r[x], fused(kMix[i][1], g[x], fused(kMix[i][2], b[x], kBias)));
            // Negative input can make a mix negative; it is raised to 0 since the root's first
            // guess holds only for x ≥ 0.
            mixed[i] = cubeRootPlus(std::max(m, 0.0f), negativeBiasRoot);
        }
        const float opsinX = 0.5f * (mixed[0] - mixed[1]);
        const float opsinY = 0.5f * (mixed[0] + mixed[1]);
        r[x] = opsinX * 14.0f + 0.42f;
        g[x] = opsinY + 0.01f;
        b[x] = (mixed[2] - opsinY) + 0.55f;
    }
}

// cubeRootPlus on eight values at once, each lane rounding exactly as the scalar steps do.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 cubeRootPlusInLanes(__m256 x,
                                                                                     __m256 add) {
    const __m256 third = _mm256_set1_ps(kThird), fourThirds = _mm256_set1_ps(kFourThirds);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 minusX = _mm256_xor_ps(x, sign);
    const __m256 minusXThird = _mm256_xor_ps(_mm256_mul_ps(third, x), sign);
    const __m256i bits = _mm256_castps_si256(x);
    const __m256i guess = _mm256_sub_epi32(
        _mm256_set1_epi32(0x54800000),
        _mm256_mullo_epi32(_mm256_srai_epi32(bits, 23), _mm256_set1_epi32(0x002AAAAA)));
    const __m256i zero = _mm256_cmpeq_epi32(bits, _mm256_setzero_si256());
    // Lanes whose bits are all zero get r = 0, the scalar code's special case without a branch.
    __m256 r = _mm256_castsi256_ps(_mm256_andnot_si256(zero, guess));
    for (int step = 0; step < 3; ++step) {
        const __m256 r2 = _mm256_mul_ps(r, r);
        r = _mm256_fmadd_ps(minusXThird, _mm256_mul_ps(r2, r2), _mm256_mul_ps(fourThirds, r));
    }
    __m256 r2 = _mm256_mul_ps(r, r);
    r = _mm256_fmadd_ps(third, _mm256_fmadd_ps(minusX, _mm256_mul_ps(r2, r2), r), r);
    r2 = _mm256_mul_ps(r, r);
    return _mm256_fmadd_ps(r2, x, add);
}

// The conversion eight values at a time with the processor's fused instructions, then the rest
// one by one: every value sees the same operations in the same order either way.
__attribute__((target("avx2,fma"))) void toPositiveXYBInLanes(float* r, float* g, float* b,
                                                              size_t width,
                                                              float negativeBiasRoot) {
    const __m256 add = _mm256_set1_ps(negativeBiasRoot);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 half = _mm256_set1_ps(0.5f);
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256 red = _mm256_loadu_ps(r + x);
        const __m256 green = _mm256_loadu_ps(g + x);
        const __m256 blue = _mm256_loadu_ps(b + x);
        __m256 mixed[3];
        for (int i = 0; i < 3; ++i) {
            __m256 m = _mm256_fmadd_ps(_mm256_set1_ps(kMix[i][2]), blue, _mm256_set1_ps(kBias));
            m = _mm256_fmadd_ps(_mm256_set1_ps(kMix[i][1]), green, m);
            m = _mm256_fmadd_ps(_mm256_set1_ps(kMix[i][0]), red, m);
            // std::max(m, 0) keeps m unless m < 0, NaN and −0 included.
            m = _mm256_blendv_ps(m, zero, _mm256_cmp_ps(m, zero, _CMP_LT_OQ));
            mixed[i] = cubeRootPlusInLanes(m, add);
        }
        const __m256 opsinX = _mm256_mul_ps(half, _mm256_sub_ps(mixed[0], mixed[1]));
        const __m256 opsinY = _mm256_mul_ps(half, _mm256_add_ps(mixed[0], mixed[1]));
        _mm256_storeu_ps(r + x, _mm256_add_ps(_mm256_mul_ps(opsinX, _mm256_set1_ps(14.0f)),
                                              _mm256_set1_ps(0.42f)));
        _mm256_storeu_ps(g + x, _mm256_add_ps(opsinY, _mm256_set1_ps(0.01f)));
        _mm256_storeu_ps(b + x,
                         _mm256_add_ps(_mm256_sub_ps(mixed[2], opsinY), _mm256_set1_ps(0.55f)));
    }
    // With a width of 19 the loop covers pixels 0 to 15 and x stops at 16, so pixels 16 to 18 are
    // done here; a width under 8 is done here entirely.
    toPositiveXYBOneByOne(r, g, b, x, width, negativeBiasRoot);
}

}  // namespace

void toPositiveXYB(float* red, float* green, float* blue, std::size_t width) {
    static const float negativeBiasRoot = -std::cbrt(kBias);
    // Asked once at run time; both features are needed, as the eight-wide code uses instructions
    // of each.
    static const bool lanes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (lanes) {
        toPositiveXYBInLanes(red, green, blue, width, negativeBiasRoot);
    } else {
        toPositiveXYBOneByOne(red, green, blue, 0, width, negativeBiasRoot);
    }
}

}  // namespace veltrin::ssimulacra2
