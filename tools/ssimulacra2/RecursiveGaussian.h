#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace veltrin::ssimulacra2 {

// A Gaussian blur built from three truncated cosines, cos(kπm / 2N) for k = 1, 3, 5 and
// |m| ≤ N = round(3.2795σ + 0.2546): their amplitudes are the ones closest to the Gaussian's own
// cosine coefficients that make the kernel sum to exactly 1 with a variance of exactly σ². Each
// cosine runs as a second-order recursion, so a sample costs the same whatever σ is. Values
// outside the signal count as zero: edges are darkened, not renormalised. Immutable; one object
// may serve any number of threads.
class RecursiveGaussian {
  public:
    explicit RecursiveGaussian(double sigma);

    int radius() const { return radius_; }

    // The finite kernel the recursion realises, taps −radius...radius.
    std::vector<double> kernel() const;

    // Blurs `length` consecutive values of `in` into `out` (which must not overlap `in`).
    void blurRow(const float* in, std::size_t length, float* out) const;

    // Blurs `count` rows of `length` values each, in[r] into out[r]: the same as blurRow on every
    // row, faster because the recursions of several rows run side by side.
    void blurRows(const float* const* in, std::size_t count, std::size_t length,
                  float* const* out) const;

    // Blurs down the columns of a row-major block of `rows` × `width` values and writes only the
    // rows firstOut...firstOut + outRows − 1 of the result, as outRows × width values, to `out`.
    void blurColumns(const float* in, std::size_t rows, std::size_t width, std::size_t firstOut,
                     std::size_t outRows, float* out) const;

  private:
    template <size_t Rows>
    void blurInStep(const float* const* in, std::size_t length, float* const* out) const;

    int radius_;
    std::array<double, 3> frequency_;  // ω of each cosine
    std::array<double, 3> amplitude_;  // its weight in the kernel
    std::array<double, 3> twoCos_;     // the recursion's feedback, 2cos ω
    std::array<double, 3> gain_;       // what one sample entering or leaving the window adds
};

}  // namespace veltrin::ssimulacra2
