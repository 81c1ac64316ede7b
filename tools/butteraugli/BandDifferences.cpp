/*
 * Measures how far two bands differ at each pixel and accumulates the weighted result in a sum
 * plane. The plain and asymmetric differences go row by row straight from the two bands into the
 * sum. The line difference first writes normalised differences into a zero-padded buffer, then
 * adds up segments through each pixel of it. A row of the sum is written by one task alone, so the
 * tasks need no locks. The sum must hold valid values beforehand, except with squaredDifference,
 * which starts a new one.
 */
#include "butteraugli/BandDifferences.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "ssimulacra2/FusedFloat.h"
#include "ssimulacra2/ParallelFor.h"

namespace veltrin::butteraugli {
namespace {

using ssimulacra2::fused;

// The segments read up to 4 pixels from the centre in x and in y, so the padding has to be this
// wide. A longer segment would need a larger value here.
constexpr int kReach = 4;  // the line segments' half length

// The difference each pixel contributes to the line sums.
VELTRIN_FAST_KERNEL
void normalisedRow(const float* reference, const float* candidate, int width, float scaleAny,
                   float scaleLoss, float norm, float* __restrict out) {
    for (int x = 0; x < width; ++x) {
        const float r = reference[x];
        const float c = candidate[x];
        const float magnitude = 0.5f * (std::fabs(r) + std::fabs(c));
        // The divisor makes the same difference count less on large values: at a magnitude equal
        // to norm it counts half as much as at zero. norm has to be positive, or two zero pixels
        // would divide zero by zero.
        float value = scaleAny / (norm + magnitude) * (r - c);
        const float lossScale = scaleLoss / (norm + magnitude);
        // The loss term, for a negative reference as for its mirror image: the candidate is
        // mirrored too, and so is the correction. Negating is exact, so this rounds as the
        // two cases written out would, and without branches the loop vectorises.
        const double tooSmall = 0.55 * std::fabs(double(r));
        const double tooBig = 1.05 * std::fabs(double(r));
        const double mirrored = r < 0 ? -double(c) : double(c);
        // With r = 10 the candidate may lie from 5.5 to 10.5 at no extra cost. c = 4 gives 5.5 - 4
        // = 1.5 and c = 12 gives 10.5 - 12 = -1.5, in both cases the sign of r - c, so the term
        // strengthens the plain difference. With r = 0 both bounds are 0 and the whole candidate
        // value counts.
        const double missing = mirrored < tooSmall ? tooSmall - mirrored
                                                   : (mirrored > tooBig ? tooBig - mirrored : 0.0);
        value = float(double(value) + (r < 0 ? -double(lossScale) : double(lossScale)) * missing);
        out[x] = value;
    }
}

// Sums in the pairing order of the vector code, which the scores depend on in the last bits.
[[gnu::always_inline]] inline float sum5(float a, float b, float c, float d, float e) {
    return (a + b) + (c + (d + e));
}
// Float addition is not associative, so the brackets and the order in which callers pass the
// pixels along a segment both affect the result.
[[gnu::always_inline]] inline float sum7(float a, float b, float c, float d, float e, float f,
                                         float g) {
    return (a + b) + (c + ((d + e) + (f + g)));
}
[[gnu::always_inline]] inline float sum9(float a, float b, float c, float d, float e, float f,
                                         float g, float h, float i) {
    return (((a + b) + (c + d)) + ((e + f) + (g + h))) + i;
}

[[gnu::always_inline]] inline float squared(float sum) {
    return sum * sum;
}

// total + sum², rounded once.
[[gnu::always_inline]] inline float withSquare(float total, float sum) {
    return fused(sum, sum, total);
}

// Segments of 5 pixels, every second one, in 16 directions. `p` points at the centre pixel of a
// plane padded with zeros, `s` is its row stride.
[[gnu::always_inline]] inline float wideLines(const float* p, std::ptrdiff_t s) {
    // Offsets may be negative, so p needs four readable values on its left and right and four rows
    // above and below.
    auto at = [p, s](int dx, int dy) { return p[dy * s + dx]; };
    const float c = p[0];
    // Squaring after summing is what favours lines: five equal differences d along the segment
    // give 25d², while d, -d, d, -d, d gives just d². The centre belongs to all the segments, so a
    // lone difference still counts 16d² at its own pixel.
    float total = squared(sum5(at(-4, 0), at(-2, 0), c, at(2, 0), at(4, 0)));
    total = withSquare(total, sum5(at(0, -4), at(0, -2), c, at(0, 2), at(0, 4)));
    total = withSquare(total, sum5(at(-3, -3), at(-2, -2), c, at(2, 2), at(3, 3)));
    total = withSquare(total, sum5(at(3, -3), at(2, -2), c, at(-2, 2), at(-3, 3)));
    // Slopes between the axes and diagonals are approximated on the pixel grid, so these segments
    // bend slightly: this one goes from x = 1 above the centre to x = -1 below it.
    total = withSquare(total, sum5(at(1, -4), at(1, -2), c, at(-1, 2), at(-1, 4)));
    total = withSquare(total, sum5(at(-1, -4), at(-1, -2), c, at(1, 2), at(1, 4)));
    total = withSquare(total, sum5(at(-4, -1), at(-2, -1), c, at(2, 1), at(4, 1)));
    total = withSquare(total, sum5(at(-4, 1), at(-2, 1), c, at(2, -1), at(4, -1)));
    total = withSquare(total, sum5(at(-2, -3), at(-1, -2), c, at(1, 2), at(2, 3)));
    total = withSquare(total, sum5(at(2, -3), at(1, -2), c, at(-1, 2), at(-2, 3)));
    total = withSquare(total, sum5(at(-3, -2), at(-2, -1), c, at(2, 1), at(3, 2)));
    total = withSquare(total, sum5(at(3, -2), at(2, -1), c, at(-2, 1), at(-3, 2)));
    total = withSquare(total, sum5(at(-4, 2), at(-2, 1), c, at(2, -1), at(4, -2)));
    total = withSquare(total, sum5(at(-4, -2), at(-2, -1), c, at(2, 1), at(4, 2)));
    total = withSquare(total, sum5(at(-2, -4), at(-1, -2), c, at(1, 2), at(2, 4)));
    total = withSquare(total, sum5(at(2, -4), at(1, -2), c, at(-1, 2), at(-2, 4)));
    return total;
}

// Segments of 7 or 9 consecutive pixels in 16 directions.
[[gnu::always_inline]] inline float narrowLines(const float* p, std::ptrdiff_t s) {
    auto at = [p, s](int dx, int dy) { return p[dy * s + dx]; };
    const float c = p[0];
    // Unlike the wide segments, these include the pixels next to the centre, so differences that
    // alternate in sign from pixel to pixel largely cancel.
    float total = squared(sum9(at(-4, 0), at(-3, 0), at(-2, 0), at(-1, 0), c, at(1, 0), at(2, 0),
                               at(3, 0), at(4, 0)));
    total = withSquare(total, sum9(at(0, -4), at(0, -3), at(0, -2), at(0, -1), c, at(0, 1),
                                   at(0, 2), at(0, 3), at(0, 4)));
    // Seven pixels suffice on a diagonal, because its steps are longer: 6 steps of √2 span about
    // 8.5 pixels, against 8 for nine pixels in a straight row.
    total = withSquare(total,
                       sum7(at(-3, -3), at(-2, -2), at(-1, -1), c, at(1, 1), at(2, 2), at(3, 3)));
    total = withSquare(total,
                       sum7(at(3, -3), at(2, -2), at(1, -1), c, at(-1, 1), at(-2, 2), at(-3, 3)));
    total = withSquare(total, sum9(at(1, -4), at(1, -3), at(1, -2), at(0, -1), c, at(0, 1),
                                   at(-1, 2), at(-1, 3), at(-1, 4)));
    total = withSquare(total, sum9(at(-1, -4), at(-1, -3), at(-1, -2), at(0, -1), c, at(0, 1),
                                   at(1, 2), at(1, 3), at(1, 4)));
    total = withSquare(total, sum9(at(-4, -1), at(-3, -1), at(-2, -1), at(-1, 0), c, at(1, 0),
                                   at(2, 1), at(3, 1), at(4, 1)));
    total = withSquare(total, sum9(at(-4, 1), at(-3, 1), at(-2, 1), at(-1, 0), c, at(1, 0),
                                   at(2, -1), at(3, -1), at(4, -1)));
    total = withSquare(total,
                       sum7(at(-2, -3), at(-1, -2), at(-1, -1), c, at(1, 1), at(1, 2), at(2, 3)));
    total = withSquare(total,
                       sum7(at(2, -3), at(1, -2), at(1, -1), c, at(-1, 1), at(-1, 2), at(-2, 3)));
    total = withSquare(total,
                       sum7(at(-3, -2), at(-2, -1), at(-1, -1), c, at(1, 1), at(2, 1), at(3, 2)));
    total = withSquare(total,
                       sum7(at(3, -2), at(2, -1), at(1, -1), c, at(-1, 1), at(-2, 1), at(-3, 2)));
    total = withSquare(total, sum9(at(-4, 1), at(-3, 1), at(-2, 1), at(-1, 0), c, at(1, 0),
                                   at(2, -1), at(3, -1), at(4, -1)));
    total = withSquare(total, sum9(at(-4, -1), at(-3, -1), at(-2, -1), at(-1, 0), c, at(1, 0),
                                   at(2, 1), at(3, 1), at(4, 1)));
    total = withSquare(total, sum9(at(-1, -4), at(-1, -3), at(-1, -2), at(0, -1), c, at(0, 1),
                                   at(1, 2), at(1, 3), at(1, 4)));
    total = withSquare(total, sum9(at(1, -4), at(1, -3), at(1, -2), at(0, -1), c, at(0, 1),
                                   at(-1, 2), at(-1, 3), at(-1, 4)));
    return total;
}

// padded points at the row's first real pixel, past the left margin, and stride is the width of
// the padded buffer, not of the image.
VELTRIN_FAST_KERNEL
void addLinesRow(const float* padded, std::ptrdiff_t stride, int width, bool narrow,
                 float* __restrict sum) {
    // Choosing outside the loops leaves each loop with a single inlined line sum and no test per
    // pixel.
    if (narrow) {
        for (int x = 0; x < width; ++x) {
            sum[x] += narrowLines(padded + x, stride);
        }
    } else {
        for (int x = 0; x < width; ++x) {
            sum[x] += wideLines(padded + x, stride);
        }
    }
}

VELTRIN_FAST_KERNEL
void squaredRow(const float* r, const float* c, int width, float weight, float* __restrict s) {
    for (int x = 0; x < width; ++x) {
        const float d = r[x] - c[x];
        // d * d is rounded first; the product with weight and the addition are then rounded
        // together. squaredFromZeroRow has to keep the same form to give the same values.
        s[x] = fused(d * d, weight, s[x]);
    }
}

// squaredRow over a row of zeros, written over the reference's row.
VELTRIN_FAST_KERNEL
void squaredFromZeroRow(float* r, const float* c, int width, float weight) {
    for (int x = 0; x < width; ++x) {
        // r[x] is read before it is overwritten, which lets the row be input and output at once.
        const float d = r[x] - c[x];
        r[x] = fused(d * d, weight, 0.0f);
    }
}

VELTRIN_FAST_KERNEL
void asymmetricRow(const float* r, const float* c, int width, float any, float loss,
                   float* __restrict s) {
    for (int x = 0; x < width; ++x) {
        const float d = r[x] - c[x];
        const float total = fused(d * d, any, s[x]);
        const float tooBig = std::fabs(r[x]);
        const float tooSmall = 0.4f * tooBig;
        // Mirrored for a negative reference: the penalty is squared, so its sign is moot.
        const float v = r[x] < 0 ? -c[x] : c[x];
        // With r = 10 the candidate is free of penalty from 4 to 10. c = 3 gives 4 - 3 = 1 and c =
        // 12 gives 2, squared below and added to the weighted d². A candidate of opposite sign
        // falls below the lower bound: c = -3 gives 7.
        const float penalty = v < tooSmall ? tooSmall - v : (v > tooBig ? v - tooBig : 0.0f);
        s[x] = fused(loss, penalty * penalty, total);
    }
}

}  // namespace

void addSquaredDifference(const Plane& reference, const Plane& candidate, float weight,
                          Plane& sum) {
    forEachRow(sum.height, [&](int y) {
        squaredRow(reference.row(y), candidate.row(y), sum.width, weight, sum.row(y));
    });
}

// reference is taken by value, so a caller that moves its plane in has that plane's storage reused
// for the result.
Plane squaredDifference(Plane reference, const Plane& candidate, float weight) {
    forEachRow(reference.height, [&](int y) {
        squaredFromZeroRow(reference.row(y), candidate.row(y), reference.width, weight);
    });
    return reference;
}

void addAsymmetricDifference(const Plane& reference, const Plane& candidate, float weightAny,
                             float weightLoss, Plane& sum) {
    // Both weights are scaled in double and rounded to float once: a weightAny of 320 becomes 256.
    const float any = float(weightAny * 0.8);
    const float loss = float(weightLoss * 0.8);
    forEachRow(sum.height, [&](int y) {
        asymmetricRow(reference.row(y), candidate.row(y), sum.width, any, loss, sum.row(y));
    });
}

void addLineDifference(const Plane& reference, const Plane& candidate, const LineWeights& weights,
                       Plane& sum) {
    constexpr double kLength = 3.75;
    const double mul = weights.narrow ? 0.39905817637 : 0.611612573796;
    // The root is taken because the segment sums are squared later, so the final term grows in
    // proportion to the weight. The divisor is 3.75 * 2 + 1 = 8.5 for narrow and wide segments
    // alike.
    const double anyScale = mul * std::sqrt(double(0.5f) * weights.weightAny) / (kLength * 2 + 1);
    const double lossScale =
        mul * std::sqrt(double(0.33f) * weights.weightLoss) / (kLength * 2 + 1);
    // Multiplying by norm offsets the division by norm + magnitude in normalisedRow, so the factor
    // starts at anyScale for values near zero and falls from there.
    const float scaleAny = float(anyScale * weights.norm);
    const float scaleLoss = float(lossScale * weights.norm);
    const float norm = float(weights.norm);

    // The differences with kReach zeros around them, so every segment reads inside the plane: a
    // band of rows at a time with the kReach rows on either side it reads, not a whole plane,
    // since fresh memory costs more than working out the rows on a band's edges twice. Each band
    // is one thread's work from start to end.
    constexpr int kBandRows = 128;
    // Rounds up, so a last short band is kept: 300 rows give 427 / 128 = 3 bands, the third
    // holding rows 256 to 299. A height of zero gives no bands.
    const int bands = (sum.height + kBandRows - 1) / kBandRows;
    ssimulacra2::parallelFor(std::size_t(bands), [&](std::size_t index) {
        const int band = int(index) * kBandRows;
        const int bandEnd = std::min(band + kBandRows, sum.height);
        // In a 300-row image the band of rows 128 to 255 gets 136 padded rows, which stand for
        // image rows 124 to 259.
        Plane padded(sum.width + 2 * kReach, bandEnd - band + 2 * kReach);
        for (int i = 0; i < padded.height; ++i) {
            float* row = padded.row(i);
            const int y = band - kReach + i;
            // Zeros replace just the rows outside the image. Rows that belong to a neighbouring
            // band are worked out for real, so the result does not depend on where the bands are
            // cut.
            if (y < 0 || y >= sum.height) {
                std::fill(row, row + padded.width, 0.0f);
                continue;
            }
            std::fill(row, row + kReach, 0.0f);
            normalisedRow(reference.row(y), candidate.row(y), sum.width, scaleAny, scaleLoss, norm,
                          row + kReach);
            std::fill(row + kReach + sum.width, row + padded.width, 0.0f);
        }
        // Starts after the whole buffer is filled, since a pixel's segments also read the four
        // rows below it. Writing stays within the band's own rows of sum, which keeps the threads
        // apart.
        for (int y = band; y < bandEnd; ++y) {
            // Image row y sits kReach rows down in the buffer, so the band's first row is padded
            // row 4; the second kReach skips the left margin.
            addLinesRow(padded.row(y - band + kReach) + kReach, padded.width, sum.width,
                        weights.narrow, sum.row(y));
        }
    });
}

}  // namespace veltrin::butteraugli
