#include "ssimulacra2/RecursiveGaussian.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ssimulacra2/FusedFloat.h"

namespace veltrin::ssimulacra2 {
namespace {

using Vector = std::array<double, 3>;

Vector cross(const Vector& a, const Vector& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const Vector& a, const Vector& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Solves rows · x = right by Cramer's rule.
Vector solve(const std::array<Vector, 3>& rows, const Vector& right) {
    const double determinant = dot(rows[0], cross(rows[1], rows[2]));
    Vector x{};
    for (size_t column = 0; column < 3; ++column) {
        std::array<Vector, 3> replaced = rows;
        for (size_t row = 0; row < 3; ++row) {
            replaced[row][column] = right[row];
        }
        x[column] = dot(replaced[0], cross(replaced[1], replaced[2])) / determinant;
    }
    return x;
}

// The amplitudes of the three cosines: the kernel sums to 1, has variance σ², and along the
// direction these two leave free keeps the Gaussian's own cosine coefficients. Per cosine,
// Σcos(ωm) over |m| ≤ N is ±cot(ω/2) and Σ(N² − m²)cos(ωm) is that squared over ±sin ω.
Vector amplitudes(const Vector& frequency, double n, double sigma) {
    Vector sums{}, moments{}, gaussian{};
    for (size_t k = 0; k < 3; ++k) {
        const double sign = k == 1 ? -1.0 : 1.0;
        sums[k] = sign / std::tan(0.5 * frequency[k]);
        moments[k] = sign * sums[k] * sums[k] / std::sin(frequency[k]);
        gaussian[k] = std::exp(-0.5 * sigma * sigma * frequency[k] * frequency[k]) / n;
    }
    const Vector normal = cross(sums, moments);
    return solve({sums, moments, normal}, {1.0, n * n - sigma * sigma, dot(normal, gaussian)});
}

}  // namespace

RecursiveGaussian::RecursiveGaussian(double sigma)
    : radius_(int(std::lround(3.2795 * sigma + 0.2546))) {
    const double n = radius_;
    for (size_t k = 0; k < 3; ++k) {
        frequency_[k] = double(2 * k + 1) * std::numbers::pi / (2 * n);
    }
    amplitude_ = amplitudes(frequency_, n, sigma);
    for (size_t k = 0; k < 3; ++k) {
        // A sample enters the window at n + N − 1 and leaves at n − N − 1, each adding
        // −amplitude·cos(ω(N + 1)) times itself, since cos(ωN) = 0.
        const double in = -amplitude_[k] * std::cos(frequency_[k] * (n + 1));
        const double d = -2 * std::cos(frequency_[k]);
        const double d2 = d * d;
        n2_[k] = float(in);
        d1_[k] = float(d);
        // Output j of a step of four takes input m with the weight of j − m single steps.
        const std::array<float, 4> input = {float(in), float(-d * in), float(d2 * in - in),
                                            float(-d2 * d * in + 2 * d * in)};
        for (size_t m = 0; m < 4; ++m) {
            for (size_t j = m; j < 4; ++j) {
                row_.input[k][m][j] = input[j - m];
            }
        }
        row_.previous[k] = {float(-d), float(d2 - 1), float(-d2 * d + 2 * d),
                            float(d2 * d2 - 3 * d2 + 1)};
        row_.beforePrevious[k] = {-1.0f, float(d), float(-d2 + 1), float(d2 * d - 2 * d)};
    }
}

std::vector<double> RecursiveGaussian::kernel() const {
    std::vector<double> taps;
    for (int m = -radius_; m <= radius_; ++m) {
        double tap = 0;
        for (size_t k = 0; k < 3; ++k) {
            tap += amplitude_[k] * std::cos(frequency_[k] * m);
        }
        taps.push_back(tap);
    }
    return taps;
}

namespace {

// Output i of one row by the single-step recursion, with bounds checks; `previous` and
// `beforePrevious` hold each cosine's last two outputs. Outputs before the row's start only move
// the recursion on.
__attribute__((always_inline)) inline void singleStep(const RowWeights& w, long radius,
                                                      const float* in, long size, long i,
                                                      float* previous, float* beforePrevious,
                                                      float* out) {
    const long leaving = i - radius - 1, entering = i + radius - 1;
    const float input =
        (leaving >= 0 ? in[leaving] : 0.0f) + (entering < size ? in[entering] : 0.0f);
    float y[3];
    for (size_t k = 0; k < 3; ++k) {
        y[k] = fused(w.beforePrevious[k][0], beforePrevious[k], input * w.input[k][0][0]);
        y[k] = fused(w.previous[k][0], previous[k], y[k]);
        beforePrevious[k] = previous[k];
        previous[k] = y[k];
    }
    if (i >= 0) {
        out[i] = y[0] + (y[1] + y[2]);
    }
}

// The row recursions of `Rows` rows run side by side, so that their independent chains fill the
// processor's pipelines.
template <size_t Rows>
__attribute__((always_inline)) inline void blurInStep(const RowWeights& w, long radius,
                                                      const float* const* in, long size,
                                                      float* const* out) {
    float previous[Rows][3] = {}, beforePrevious[Rows][3] = {};
    // One output at a time, with bounds checks: the single-step recursion.
    const auto single = [&](long i) {
        for (size_t r = 0; r < Rows; ++r) {
            singleStep(w, radius, in[r], size, i, previous[r], beforePrevious[r], out[r]);
        }
    };
    // Four outputs at a time wherever no bound is near.
    const auto four = [&](long i) {
        for (size_t r = 0; r < Rows; ++r) {
            float input[4];
            for (long j = 0; j < 4; ++j) {
                input[j] = in[r][i + j - radius - 1] + in[r][i + j + radius - 1];
            }
            float y[3][4];
            for (size_t k = 0; k < 3; ++k) {
                for (size_t j = 0; j < 4; ++j) {
                    float v = input[0] * w.input[k][0][j];
                    v = fused(w.input[k][1][j], input[1], v);
                    v = fused(w.input[k][2][j], input[2], v);
                    v = fused(w.input[k][3][j], input[3], v);
                    v = fused(w.beforePrevious[k][j], beforePrevious[r][k], v);
                    y[k][j] = fused(w.previous[k][j], previous[r][k], v);
                }
                beforePrevious[r][k] = y[k][2];
                previous[r][k] = y[k][3];
            }
            for (size_t j = 0; j < 4; ++j) {
                out[r][i + long(j)] = y[0][j] + (y[1][j] + y[2][j]);
            }
        }
    };
    // Up to the first multiple of four past the radius one at a time, as the metric does.
    long i = 1 - radius;
    for (const long aligned = std::min((radius + 4) / 4 * 4, size); i < aligned; ++i) {
        single(i);
    }
    for (; i + 3 < size - radius + 1; i += 4) {
        four(i);
    }
    for (; i < size; ++i) {
        single(i);
    }
}

VELTRIN_FAST_KERNEL
void blurOne(const RowWeights& w, long radius, const float* in, long size, float* out) {
    blurInStep<1>(w, radius, &in, size, &out);
}

// The four-output steps of five rows with the processor's four-lane fused instructions, as the
// metric's own vector code runs them: lane j of a step is output j, so every output sees the
// same operations in the same order as in blurInStep.
__attribute__((target("fma"))) void blurFiveInLanes(const RowWeights& w, long radius,
                                                    const float* const* in, long size,
                                                    float* const* out) {
    constexpr size_t kRows = 5;
    __m128 weight[3][4], previousWeight[3], beforePreviousWeight[3];
    for (size_t k = 0; k < 3; ++k) {
        for (size_t m = 0; m < 4; ++m) {
            weight[k][m] = _mm_loadu_ps(w.input[k][m]);
        }
        previousWeight[k] = _mm_loadu_ps(w.previous[k].data());
        beforePreviousWeight[k] = _mm_loadu_ps(w.beforePrevious[k].data());
    }
    float previous[kRows][3] = {}, beforePrevious[kRows][3] = {};
    const auto single = [&](long i) {
        for (size_t r = 0; r < kRows; ++r) {
            singleStep(w, radius, in[r], size, i, previous[r], beforePrevious[r], out[r]);
        }
    };
    long i = 1 - radius;
    for (const long aligned = std::min((radius + 4) / 4 * 4, size); i < aligned; ++i) {
        single(i);
    }
    if (i + 3 < size - radius + 1) {
        __m128 p[kRows][3], q[kRows][3];
        for (size_t r = 0; r < kRows; ++r) {
            for (size_t k = 0; k < 3; ++k) {
                p[r][k] = _mm_set1_ps(previous[r][k]);
                q[r][k] = _mm_set1_ps(beforePrevious[r][k]);
            }
        }
        for (; i + 3 < size - radius + 1; i += 4) {
            for (size_t r = 0; r < kRows; ++r) {
                const __m128 input = _mm_add_ps(_mm_loadu_ps(in[r] + i - radius - 1),
                                                _mm_loadu_ps(in[r] + i + radius - 1));
                const __m128 in0 = _mm_shuffle_ps(input, input, 0x00);
                const __m128 in1 = _mm_shuffle_ps(input, input, 0x55);
                const __m128 in2 = _mm_shuffle_ps(input, input, 0xaa);
                const __m128 in3 = _mm_shuffle_ps(input, input, 0xff);
                __m128 y[3];
                for (size_t k = 0; k < 3; ++k) {
                    __m128 v = _mm_mul_ps(in0, weight[k][0]);
                    v = _mm_fmadd_ps(weight[k][1], in1, v);
                    v = _mm_fmadd_ps(weight[k][2], in2, v);
                    v = _mm_fmadd_ps(weight[k][3], in3, v);
                    v = _mm_fmadd_ps(beforePreviousWeight[k], q[r][k], v);
                    y[k] = _mm_fmadd_ps(previousWeight[k], p[r][k], v);
                    q[r][k] = _mm_shuffle_ps(y[k], y[k], 0xaa);
                    p[r][k] = _mm_shuffle_ps(y[k], y[k], 0xff);
                }
                _mm_storeu_ps(out[r] + i, _mm_add_ps(y[0], _mm_add_ps(y[1], y[2])));
            }
        }
        for (size_t r = 0; r < kRows; ++r) {
            for (size_t k = 0; k < 3; ++k) {
                previous[r][k] = _mm_cvtss_f32(p[r][k]);
                beforePrevious[r][k] = _mm_cvtss_f32(q[r][k]);
            }
        }
    }
    for (; i < size; ++i) {
        single(i);
    }
}

void blurFive(const RowWeights& w, long radius, const float* const* in, long size,
              float* const* out) {
    static const bool lanes = __builtin_cpu_supports("fma");
    if (lanes) {
        blurFiveInLanes(w, radius, in, size, out);
    } else {
        blurInStep<5>(w, radius, in, size, out);
    }
}

}  // namespace

void RecursiveGaussian::blurRow(const float* in, std::size_t length, float* out) const {
    blurOne(row_, radius_, in, long(length), out);
}

void RecursiveGaussian::blurRows(const float* const* in, std::size_t count, std::size_t length,
                                 float* const* out) const {
    size_t r = 0;
    for (; r + 5 <= count; r += 5) {
        blurFive(row_, radius_, in + r, long(length), out + r);
    }
    for (; r < count; ++r) {
        blurOne(row_, radius_, in[r], long(length), out[r]);
    }
}

namespace {

// One step of the three column recursions across a row: `previous` and `beforePrevious` hold
// each cosine's last two outputs per column. Separate restrict pointers let the compiler
// vectorise along the row.
VELTRIN_FAST_KERNEL
void stepAcross(const float* __restrict leaving, const float* __restrict entering,
                float* __restrict p0, float* __restrict p1, float* __restrict p2,
                float* __restrict q0, float* __restrict q1, float* __restrict q2, std::size_t width,
                const std::array<float, 3> n2, const std::array<float, 3> d1,
                float* __restrict out) {
    for (std::size_t x = 0; x < width; ++x) {
        const float input = leaving[x] + entering[x];
        const float y0 = fused(n2[0], input, fused(-d1[0], p0[x], -q0[x]));
        const float y1 = fused(n2[1], input, fused(-d1[1], p1[x], -q1[x]));
        const float y2 = fused(n2[2], input, fused(-d1[2], p2[x], -q2[x]));
        q0[x] = p0[x];
        q1[x] = p1[x];
        q2[x] = p2[x];
        p0[x] = y0;
        p1[x] = y1;
        p2[x] = y2;
        out[x] = y0 + (y1 + y2);
    }
}

}  // namespace

void RecursiveGaussian::stepColumns(Columns& columns, const float* leaving, const float* entering,
                                    float* out) const {
    const std::size_t width = columns.width_;
    float* s = columns.state_.data();
    stepAcross(leaving, entering, s, s + width, s + 2 * width, s + 3 * width, s + 4 * width,
               s + 5 * width, width, n2_, d1_, out);
}

}  // namespace veltrin::ssimulacra2
