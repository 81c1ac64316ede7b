/*
 * Splits a colour plane into bands by repeated blurring: a blur gives the lower band, and
 * subtracting it from the plane leaves the input for the next, narrower blur. Each split takes its
 * plane by value and reuses that storage for the remainder. Differences are taken before either
 * band is reshaped, so reshaping one band never leaks into the other, except in high Y, whose soft
 * clamp comes first. Rows are handled independently through forEachRow.
 */
#include "butteraugli/FrequencyBands.h"

#include <utility>

#include "butteraugli/GaussianBlur.h"
#include "ssimulacra2/FusedFloat.h"

namespace veltrin::butteraugli {
namespace {

using ssimulacra2::fused;

// Values within ±w of zero count as zero; the others move w closer to it.
[[gnu::always_inline]] inline float removeRangeAroundZero(float w, float x) {
    return x > w ? x - w : (x < -w ? x + w : 0.0f);
}

// Values within ±w of zero are doubled; the others move w away from it.
[[gnu::always_inline]] inline float amplifyRangeAroundZero(float w, float x) {
    // Both branches give 2w at x = w, so the curve has no jump: with w = 0.1, 0.1 becomes 0.2 and
    // 0.11 becomes 0.21.
    return x > w ? x + w : (x < -w ? x - w : x + x);
}

// Beyond ±limit, values grow at a slope of 0.72 only.
[[gnu::always_inline]] inline float clampedSoftly(float limit, float v) {
    constexpr float kSlope = 0.724216145665f;
    if (v < -limit) {
        return fused(v + limit, kSlope, -limit);
    }
    return v >= limit ? fused(v - limit, kSlope, limit) : v;
}

template <typename Step>
void eachValue(Plane& plane, const Step& step) {
    forEachRow(plane.height, [&](int y) {
        float* row = plane.row(y);
        for (int x = 0; x < plane.width; ++x) {
            row[x] = step(row[x]);
        }
    });
}

// a[i] = step(a[i], b[i]) over two planes of one size.
template <typename Step>
void eachPair(Plane& a, Plane& b, const Step& step) {
    forEachRow(a.height, [&](int y) {
        float* rowA = a.row(y);
        float* rowB = b.row(y);
        for (int x = 0; x < a.width; ++x) {
            step(rowA[x], rowB[x]);
        }
    });
}

VELTRIN_FAST_KERNEL
void lowBRow(const float* lowY, int width, float* __restrict lowB) {
    for (int x = 0; x < width; ++x) {
        lowB[x] = fused(-0.362267051518f, lowY[x], lowB[x]) * 47.504615728f;
    }
}

VELTRIN_FAST_KERNEL
void suppressRow(const float* highY, int width, float* __restrict highX) {
    constexpr float kWeight = 46.0f;
    constexpr float kFloor = 0.653020556257f;
    constexpr float kRest = float(1.0 - 0.653020556257);
    for (int x = 0; x < width; ++x) {
        // The factor is 1 where high Y is zero and falls towards 0.653 as it grows, whatever its
        // sign; at a squared Y of 46 it is 0.5 × 0.347 + 0.653, about 0.83.
        const float scale = fused(kWeight / fused(highY[x], highY[x], kWeight), kRest, kFloor);
        highX[x] = scale * highX[x];
    }
}

VELTRIN_FAST_KERNEL
void splitHighRow(int channel, int width, float* __restrict high, float* __restrict ultra) {
    if (channel == 0) {
        for (int x = 0; x < width; ++x) {
            // On entry `ultra` still holds the unblurred plane, so it must be computed before the
            // next line overwrites `high`.
            ultra[x] = removeRangeAroundZero(0.04f, ultra[x] - high[x]);
            high[x] = removeRangeAroundZero(1.5f, high[x]);
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        // What the clamp cuts from high Y passes to the ultra band: a blurred 38.47 becomes about
        // 35.71, and the missing 2.76 stays in the difference below.
        const float clamped = clampedSoftly(28.4691806922f, high[x]);
        ultra[x] = clampedSoftly(5.19175294647f, ultra[x] - clamped) * 2.69313763794f;
        high[x] = amplifyRangeAroundZero(0.132f, clamped * 2.155f);
    }
}

}  // namespace

LowSplit splitLow(Plane plane) {
    // Braced initialisers run left to right, so the blur has read `plane` before it is moved from.
    LowSplit split{blurred(plane, 7.15593339443f), std::move(plane)};
    eachPair(split.above, split.low, [](float& above, float& low) { above -= low; });
    return split;
}

void toLowX(Plane& lowX) {
    eachValue(lowX, [](float v) { return v * 32.2217497012f; });
}

void toLowB(Plane& lowB, const Plane& lowY) {
    forEachRow(lowB.height, [&](int y) { lowBRow(lowY.row(y), lowB.width, lowB.row(y)); });
}

void toLowY(Plane& lowY) {
    eachValue(lowY, [](float v) { return v * 13.7697791434f; });
}

MiddleSplit splitMiddle(Plane above, int channel) {
    MiddleSplit split{blurred(above, 3.22489901262f), {}};
    if (channel == 2) {
        return split;
    }
    split.high = std::move(above);
    eachPair(split.high, split.middle, [channel](float& high, float& middle) {
        // Subtract first: `middle` must still be the plain blur here, not its reshaped value.
        high -= middle;
        middle = channel == 0 ? removeRangeAroundZero(0.29f, middle)
                              : amplifyRangeAroundZero(0.1f, middle);
    });
    return split;
}

void suppressXByY(Plane& highX, const Plane& highY) {
    forEachRow(highX.height, [&](int y) { suppressRow(highY.row(y), highX.width, highX.row(y)); });
}

HighSplit splitHigh(Plane high, int channel) {
    HighSplit split{blurred(high, 1.56416327805f), std::move(high)};
    forEachRow(split.high.height, [&](int y) {
        splitHighRow(channel, split.high.width, split.high.row(y), split.ultraHigh.row(y));
    });
    return split;
}

}  // namespace veltrin::butteraugli
