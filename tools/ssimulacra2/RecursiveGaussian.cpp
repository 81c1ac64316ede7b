#include "ssimulacra2/RecursiveGaussian.h"

#include <cmath>
#include <numbers>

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

}  // namespace

RecursiveGaussian::RecursiveGaussian(double sigma)
    : radius_(int(std::lround(3.2795 * sigma + 0.2546))) {
    const double n = radius_;
    // Per cosine: the kernel's sum and its Σ(N² − m²)·h(m) for unit amplitude, and the Gaussian's
    // own cosine coefficient.
    Vector sums{}, moments{}, gaussian{};
    for (size_t k = 0; k < 3; ++k) {
        frequency_[k] = double(2 * k + 1) * std::numbers::pi / (2 * n);
        for (int m = -radius_; m <= radius_; ++m) {
            const double c = std::cos(frequency_[k] * m);
            sums[k] += c;
            moments[k] += (n * n - double(m) * m) * c;
        }
        gaussian[k] = std::exp(-0.5 * sigma * sigma * frequency_[k] * frequency_[k]) / n;
    }
    // Sum 1 and variance σ² fix two directions; the third, normal to both, keeps the Gaussian's
    // coefficients.
    const Vector normal = cross(sums, moments);
    amplitude_ =
        solve({sums, moments, normal}, {1.0, n * n - sigma * sigma, dot(normal, gaussian)});
    for (size_t k = 0; k < 3; ++k) {
        twoCos_[k] = 2 * std::cos(frequency_[k]);
        gain_[k] = amplitude_[k] * std::cos(frequency_[k] * (n - 1));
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

// A cosine truncated to |m| ≤ N obeys y(n) = 2cos ω·y(n−1) − y(n−2) everywhere except where a
// sample enters the window (at n + N − 1) or leaves it (at n − N − 1); both add cos(ω(N − 1))
// times the sample, since cos(ωN) = 0. `Rows` signals run in step, so their independent
// recursions fill the processor's pipelines.
template <size_t Rows>
void RecursiveGaussian::blurInStep(const float* const* in, std::size_t length,
                                   float* const* out) const {
    const long n = radius_;
    const long size = long(length);
    double previous[Rows][3] = {}, beforePrevious[Rows][3] = {};
    for (long i = 1 - n; i < size; ++i) {
        const long entering = i + n - 1;
        const long leaving = i - n - 1;
        for (size_t r = 0; r < Rows; ++r) {
            const double input =
                (entering < size ? in[r][entering] : 0.0f) + (leaving >= 0 ? in[r][leaving] : 0.0f);
            double sum = 0;
            for (size_t k = 0; k < 3; ++k) {
                const double y =
                    twoCos_[k] * previous[r][k] - beforePrevious[r][k] + gain_[k] * input;
                beforePrevious[r][k] = previous[r][k];
                previous[r][k] = y;
                sum += y;
            }
            if (i >= 0) {
                out[r][i] = float(sum);
            }
        }
    }
}

void RecursiveGaussian::blurRow(const float* in, std::size_t length, float* out) const {
    blurInStep<1>(&in, length, &out);
}

void RecursiveGaussian::blurRows(const float* const* in, std::size_t count, std::size_t length,
                                 float* const* out) const {
    size_t r = 0;
    for (; r + 5 <= count; r += 5) {
        blurInStep<5>(in + r, length, out + r);
    }
    for (; r < count; ++r) {
        blurInStep<1>(in + r, length, out + r);
    }
}

namespace {

// One step of the three column recursions across a whole row: `p` holds each column's last
// values, `q` the ones before. Written out with separate restrict pointers so that the compiler
// vectorises it along the row.
void stepAcross(const float* __restrict entering, const float* __restrict leaving,
                double* __restrict p0, double* __restrict p1, double* __restrict p2,
                double* __restrict q0, double* __restrict q1, double* __restrict q2,
                std::size_t width, const double* twoCos, const double* gain,
                float* __restrict out) {
    const double c0 = twoCos[0], c1 = twoCos[1], c2 = twoCos[2];
    const double g0 = gain[0], g1 = gain[1], g2 = gain[2];
    for (std::size_t x = 0; x < width; ++x) {
        const double input = double(entering[x]) + double(leaving[x]);
        const double y0 = c0 * p0[x] - q0[x] + g0 * input;
        const double y1 = c1 * p1[x] - q1[x] + g1 * input;
        const double y2 = c2 * p2[x] - q2[x] + g2 * input;
        q0[x] = p0[x];
        q1[x] = p1[x];
        q2[x] = p2[x];
        p0[x] = y0;
        p1[x] = y1;
        p2[x] = y2;
        out[x] = float(y0 + y1 + y2);
    }
}

}  // namespace

void RecursiveGaussian::blurColumns(const float* in, std::size_t rows, std::size_t width,
                                    std::size_t firstOut, std::size_t outRows, float* out) const {
    const long n = radius_;
    const long size = long(rows);
    const long end = long(firstOut + outRows);
    // Per-thread scratch: buffers this size would be fresh pages from the system on every call.
    // Rows before firstOut are still computed for the recursion's state, into `discarded`.
    thread_local std::vector<float> zeros, discarded;
    thread_local std::vector<double> state;
    zeros.assign(width, 0.0f);
    discarded.resize(width);
    state.assign(6 * width, 0.0);
    for (long i = 1 - n; i < end; ++i) {
        const long entering = i + n - 1;
        const long leaving = i - n - 1;
        double* p = state.data();
        stepAcross(
            entering < size ? in + size_t(entering) * width : zeros.data(),
            leaving >= 0 ? in + size_t(leaving) * width : zeros.data(), p, p + width, p + 2 * width,
            p + 3 * width, p + 4 * width, p + 5 * width, width, twoCos_.data(), gain_.data(),
            i >= long(firstOut) ? out + size_t(i - long(firstOut)) * width : discarded.data());
    }
}

}  // namespace veltrin::ssimulacra2
