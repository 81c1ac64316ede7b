#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace veltrin::ssimulacra2 {

// A Gaussian blur built from three truncated cosines, cos(kπm / 2N) for k = 1, 3, 5 and
// |m| ≤ N = round(3.2795σ + 0.2546): their amplitudes are the ones closest to the Gaussian's own
// cosine coefficients that make the kernel sum to exactly 1 with a variance of exactly σ². Each
// cosine runs as a second-order recursion, so a sample costs the same whatever σ is. Values
// outside the signal count as zero: edges are darkened, not renormalised.
//
// The recursions run in single precision with the published metric's own arrangement: along a
// row four outputs at a time from coefficients expanded for four steps, down the columns one
// step at a time; a column's state starts above the top row and runs down the whole image, so
// a column must be blurred from its first row, in order. Immutable; one object may serve any
// number of threads.
// The row recursion of each cosine expanded for four steps at once: output j of a step takes
// input m with input[m][j] (zero for m > j), and the two outputs before the step with
// previous[j] and beforePrevious[j].
struct RowWeights {
    float input[3][4][4] = {};
    std::array<std::array<float, 4>, 3> previous{};
    std::array<std::array<float, 4>, 3> beforePrevious{};
};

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

    // The state of `width` column recursions: the last two outputs of each cosine. Starts at zero,
    // as above the image.
    class Columns {
      public:
        explicit Columns(std::size_t width) : width_(width), state_(6 * width, 0.0f) {}
        std::size_t width() const { return width_; }

      private:
        friend class RecursiveGaussian;
        std::size_t width_;
        std::vector<float> state_;
    };

    // Moves every column one row down: `leaving` holds the row radius + 1 above the output row,
    // `entering` the row radius − 1 below it (zeros where these lie outside the image). Writes the
    // output row to `out`.
    void stepColumns(Columns& columns, const float* leaving, const float* entering,
                     float* out) const;

  private:
    int radius_;
    std::array<double, 3> frequency_{};  // ω of each cosine
    std::array<double, 3> amplitude_{};  // its weight in the kernel
    // Single-step recursion y(n) = n2·(x(n − N − 1) + x(n + N − 1)) − d1·y(n − 1) − y(n − 2).
    std::array<float, 3> n2_{};
    std::array<float, 3> d1_{};
    RowWeights row_{};
};

}  // namespace veltrin::ssimulacra2
