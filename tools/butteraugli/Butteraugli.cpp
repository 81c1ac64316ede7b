#include "butteraugli/Butteraugli.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "butteraugli/BandDifferences.h"
#include "butteraugli/FrequencyBands.h"
#include "butteraugli/Masking.h"
#include "butteraugli/Opsin.h"
#include "butteraugli/Plane.h"
#include "ssimulacra2/FusedFloat.h"
#include "ssimulacra2/JudgeError.h"
#include "ssimulacra2/LinearImage.h"

namespace veltrin::butteraugli {
namespace {

using Planes = std::array<Plane, 3>;
using ssimulacra2::PixelImage;

constexpr int kSmallest = 8;  // below this width or height the metric gives 0

// The high-frequency asymmetry: losing detail weighs more than adding it. Kept in single
// precision, as the published tool passes it.
constexpr float kAsymmetry = 0.8f;

// The image's linear-light planes, composited over `background` when it has alpha. Releases its
// samples when `last`: nothing needs them again.
Planes linearPlanes(PixelImage& image, float background, bool last) {
    ssimulacra2::LinearImage linear = ssimulacra2::linearImage(image, background);
    if (last) {
        image = {};
    }
    return {Plane(linear.width, linear.height, std::move(linear.planes[0])),
            Plane(linear.width, linear.height, std::move(linear.planes[1])),
            Plane(linear.width, linear.height, std::move(linear.planes[2]))};
}

// One row of the half-size plane from the rows `top` and `bottom` (null at an odd bottom edge):
// each output the sum of its quarters added in the published order, a block cut
// short by an odd edge counting its pixels twice.
VELTRIN_FAST_KERNEL
void halvedRow(const float* top, const float* bottom, int width, float* __restrict out) {
    const int pairs = width / 2;
    if (bottom == nullptr) {
        for (int x = 0; x < pairs; ++x) {
            out[x] = (0.25f * top[2 * x] + 0.25f * top[2 * x + 1]) * 2.0f;
        }
        if (width % 2 != 0) {
            out[pairs] = (0.25f * top[width - 1]) * 2.0f * 2.0f;
        }
        return;
    }
    for (int x = 0; x < pairs; ++x) {
        out[x] = ((0.25f * top[2 * x] + 0.25f * top[2 * x + 1]) + 0.25f * bottom[2 * x]) +
                 0.25f * bottom[2 * x + 1];
    }
    if (width % 2 != 0) {
        out[pairs] = (0.25f * top[width - 1] + 0.25f * bottom[width - 1]) * 2.0f;
    }
}

// Half the size, rounded up: means of 2×2 blocks.
Plane halved(const Plane& in) {
    Plane out((in.width + 1) / 2, (in.height + 1) / 2);
    forEachRow(out.height, [&](int y) {
        halvedRow(in.row(2 * y), 2 * y + 1 < in.height ? in.row(2 * y + 1) : nullptr, in.width,
                  out.row(y));
    });
    return out;
}

Planes halved(const Planes& in) {
    return {halved(in[0]), halved(in[1]), halved(in[2])};
}

// The squared differences of the low bands, weighed; the Y band first since B takes a share of
// it. The sum is made in the place of the reference's low B band, as few planes being held at
// once as the bands allow.
Plane compareLowBands(Planes& reference, Planes& candidate, Planes& rest0, Planes& rest1) {
    auto split = [&](int c, Plane& low0, Plane& low1) {
        LowSplit s0 = splitLow(std::move(reference[std::size_t(c)]));
        LowSplit s1 = splitLow(std::move(candidate[std::size_t(c)]));
        rest0[std::size_t(c)] = std::move(s0.above);
        rest1[std::size_t(c)] = std::move(s1.above);
        low0 = std::move(s0.low);
        low1 = std::move(s1.low);
    };
    Plane y0, y1;
    split(1, y0, y1);
    Plane lowSum;
    {
        Plane b0, b1;
        split(2, b0, b1);
        toLowB(b0, y0);
        toLowB(b1, y1);
        lowSum = squaredDifference(std::move(b0), b1, 0.703646627719f);
    }
    toLowY(y0);
    toLowY(y1);
    addSquaredDifference(y0, y1, 0.844626970982f, lowSum);
    y0 = {};
    y1 = {};
    Plane x0, x1;
    split(0, x0, x1);
    toLowX(x0);
    toLowX(x1);
    addSquaredDifference(x0, x1, 29.2353797994f, lowSum);
    return lowSum;
}

// The middle bands' differences into `highSum`; returns what lies above them in X and Y.
std::array<Plane, 2> compareMiddleBands(Planes rest, Planes other, Plane& highSum,
                                        std::array<Plane, 2>& otherHigh) {
    static constexpr LineWeights kLines[2] = {
        {8246.75321353, 8246.75321353, 1009002.70582, false},
        {37.0819870399, 37.0819870399, 130262059.556, false},
    };
    static constexpr float kSquared[3] = {2150.0f, 10.6195433239f, 16.2176043152f};
    std::array<Plane, 2> high;
    for (int c = 0; c < 3; ++c) {
        MiddleSplit m0 = splitMiddle(std::move(rest[std::size_t(c)]), c);
        MiddleSplit m1 = splitMiddle(std::move(other[std::size_t(c)]), c);
        if (c < 2) {
            addLineDifference(m0.middle, m1.middle, kLines[c], highSum);
            high[std::size_t(c)] = std::move(m0.high);
            otherHigh[std::size_t(c)] = std::move(m1.high);
        }
        addSquaredDifference(m0.middle, m1.middle, kSquared[c], highSum);
    }
    return high;
}

// The high and ultra-high bands' differences into `highSum`, in the metric's order (ultra-high
// Y, X; high Y, X; the asymmetric terms of X, Y). Returns each image's activity, made on the
// way so that each band goes as soon as nothing needs it: Y is split first and its ultra-high
// band turned into the activity's Y part once compared, then X likewise.
std::array<Plane, 2> compareHighBands(std::array<Plane, 2> high0, std::array<Plane, 2> high1,
                                      Plane& highSum) {
    const double rootAsymmetry = double(std::sqrt(kAsymmetry));
    const double asymmetry = double(kAsymmetry);
    const LineWeights ultraLines[2] = {
        {173.5 * asymmetry, 173.5 / asymmetry, 5.0, true},
        {1.10039032555 * asymmetry, 1.10039032555 / asymmetry, 71.7800275169, true},
    };
    const LineWeights highLines[2] = {
        {6923.99476109 * rootAsymmetry, 6923.99476109 / rootAsymmetry, 8051.15833247, false},
        {18.7237414387 * rootAsymmetry, 18.7237414387 / rootAsymmetry, 4498534.45232, false},
    };
    static constexpr double kAsymmetric[2] = {400.0, 1.50815703118};
    suppressXByY(high0[0], high0[1]);
    suppressXByY(high1[0], high1[1]);
    std::array<Plane, 2>* const images[2] = {&high0, &high1};
    std::array<Plane, 2> activity;  // the Y part first
    for (int c = 1; c >= 0; --c) {
        HighSplit split[2];
        for (int i = 0; i < 2; ++i) {
            split[i] = splitHigh(std::move((*images[i])[std::size_t(c)]), c);
        }
        addLineDifference(split[0].ultraHigh, split[1].ultraHigh, ultraLines[c], highSum);
        for (int i = 0; i < 2; ++i) {
            if (c == 1) {
                toActivityOfY(split[i].ultraHigh, split[i].high);
                activity[std::size_t(i)] = std::move(split[i].ultraHigh);
            } else {
                toActivity(activity[std::size_t(i)], split[i].high, split[i].ultraHigh);
            }
            (*images[i])[std::size_t(c)] = std::move(split[i].high);
        }
    }
    for (int c = 1; c >= 0; --c) {
        addLineDifference(high0[std::size_t(c)], high1[std::size_t(c)], highLines[c], highSum);
    }
    for (int c = 0; c < 2; ++c) {
        addAsymmetricDifference(high0[std::size_t(c)], high1[std::size_t(c)],
                                float(kAsymmetric[c] * asymmetry),
                                float(kAsymmetric[c] / asymmetry), highSum);
        high0[std::size_t(c)] = {};
        high1[std::size_t(c)] = {};
    }
    return activity;
}

// The difference map of two images of one size, given as opponent planes.
Plane diffmap(Planes reference, Planes candidate) {
    Planes rest0, rest1;
    const Plane lowSum = compareLowBands(reference, candidate, rest0, rest1);
    Plane highSum = Plane::zeros(lowSum.width, lowSum.height);
    std::array<Plane, 2> high1;
    std::array<Plane, 2> high0 =
        compareMiddleBands(std::move(rest0), std::move(rest1), highSum, high1);
    const std::array<Plane, 2> activity =
        compareHighBands(std::move(high0), std::move(high1), highSum);
    const Plane mask = masking(activity[0], activity[1], highSum);
    combineIntoDiffmap(mask, lowSum, highSum);
    return highSum;
}

// Adds the half-size map to the full one, each half pixel covering 2×2.
void addHalfScale(const Plane& half, Plane& full) {
    constexpr float kWeight = 0.5f;
    forEachRow(full.height, [&](int y) {
        float* f = full.row(y);
        const float* h = half.row(y / 2);
        for (int x = 0; x < full.width; ++x) {
            f[x] = float(double(f[x]) * (1.0 - 0.3 * kWeight));
            f[x] += kWeight * h[x / 2];
        }
    });
}

// The difference map over both scales of the images composited over `background`. The half
// scale goes first, so that only its map is left when the full scale needs the most memory.
Plane diffmap(PixelImage& reference, PixelImage& candidate, float background, bool last) {
    Planes reference0 = linearPlanes(reference, background, last);
    Planes candidate0 = linearPlanes(candidate, background, last);
    Plane half;
    if ((reference0[0].width + 1) / 2 >= kSmallest && (reference0[0].height + 1) / 2 >= kSmallest) {
        Planes referenceHalf = halved(reference0);
        Planes candidateHalf = halved(candidate0);
        toOpsinDynamics(referenceHalf);
        toOpsinDynamics(candidateHalf);
        half = diffmap(std::move(referenceHalf), std::move(candidateHalf));
    }
    toOpsinDynamics(reference0);
    toOpsinDynamics(candidate0);
    Plane full = diffmap(std::move(reference0), std::move(candidate0));
    if (half.values.data() != nullptr) {
        addHalfScale(half, full);
    }
    return full;
}

double norm3(const Plane& map) {
    std::vector<std::array<double, 3>> rowSums(std::size_t(map.height));
    forEachRow(map.height, [&](int y) {
        std::array<double, 3> sums{};
        const float* row = map.row(y);
        for (int x = 0; x < map.width; ++x) {
            double d = double(row[x]);
            d = d * (d * d);
            sums[0] += d;
            d *= d;
            sums[1] += d;
            d *= d;
            sums[2] += d;
        }
        rowSums[std::size_t(y)] = sums;
    });
    std::array<double, 3> total{};
    for (const auto& sums : rowSums) {
        for (std::size_t i = 0; i < 3; ++i) {
            total[i] += sums[i];
        }
    }
    const double perPixel = 1.0 / (double(map.width) * double(map.height));
    double norm = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        norm += std::pow(perPixel * total[i], 1.0 / (3.0 * double(1 << i)));
    }
    return norm / 3.0;
}

float largest(const Plane& map) {
    float result = 0;
    for (int y = 0; y < map.height; ++y) {
        const float* row = map.row(y);
        for (int x = 0; x < map.width; ++x) {
            result = std::max(result, row[x]);
        }
    }
    return result;
}

}  // namespace

ButteraugliReport butteraugli(PixelImage reference, PixelImage candidate) {
    if (reference.width != candidate.width || reference.height != candidate.height) {
        throw ssimulacra2::JudgeError(
            "The images differ in size: " + std::to_string(reference.width) + "×" +
            std::to_string(reference.height) + " and " + std::to_string(candidate.width) + "×" +
            std::to_string(candidate.height) + ".");
    }
    if (reference.width < kSmallest || reference.height < kSmallest) {
        return {};
    }
    const bool alpha = reference.hasAlpha() || candidate.hasAlpha();
    Plane map = diffmap(reference, candidate, 0.0f, !alpha);
    if (alpha) {
        const Plane overWhite = diffmap(reference, candidate, 1.0f, true);
        forEachRow(map.height, [&](int y) {
            float* row = map.row(y);
            const float* other = overWhite.row(y);
            for (int x = 0; x < map.width; ++x) {
                row[x] = std::max(row[x], other[x]);
            }
        });
    }
    return {largest(map), norm3(map)};
}

}  // namespace veltrin::butteraugli
