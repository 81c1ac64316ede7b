#include "ssimulacra2/ScaleMeasures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ssimulacra2/ParallelFor.h"

namespace veltrin::ssimulacra2 {
namespace {

// Rows per unit of parallel work: large enough that the blur's halo of `radius` rows above and
// below costs little, small enough that every thread gets work on a 4-megapixel frame.
constexpr size_t kBandRows = 64;

// Keeps the structure term defined on flat areas.
constexpr double kC2 = 0.0009;

// Sums of the maps (and of their fourth powers) over one band of rows of one channel.
struct BandSums {
    double ssim[2] = {};
    double artifact[2] = {};
    double detailLost[2] = {};

    void add(double* pair, double value) {
        pair[0] += value;
        const double square = value * value;
        pair[1] += square * square;
    }
};

// The five blurred signals a band needs: both images, their squares and their product.
enum Signal { kMean1, kMean2, kSquare1, kSquare2, kProduct, kSignals };

class Band {
  public:
    Band(const float* reference, const float* distorted, size_t width, size_t height,
         const RecursiveGaussian& blur)
        : reference_(reference),
          distorted_(distorted),
          width_(width),
          height_(height),
          blur_(blur) {}

    BandSums measure(size_t firstRow, size_t endRow) const {
        const size_t halo = size_t(blur_.radius());
        const size_t inFirst = firstRow > halo ? firstRow - halo : 0;
        const size_t inEnd = std::min(height_, endRow + halo);
        const size_t inRows = inEnd - inFirst;
        const size_t outRows = endRow - firstRow;
        // Scratch is kept per thread: zeroing fresh buffers for every band cost more than the
        // blur itself.
        thread_local std::vector<float> across, blurred, products;
        across.resize(std::max(across.size(), kSignals * inRows * width_));
        blurred.resize(std::max(blurred.size(), kSignals * outRows * width_));
        products.resize(std::max(products.size(), 3 * width_));
        for (size_t r = 0; r < inRows; ++r) {
            const float* a = reference_ + (inFirst + r) * width_;
            const float* b = distorted_ + (inFirst + r) * width_;
            for (size_t x = 0; x < width_; ++x) {
                products[x] = a[x] * a[x];
                products[width_ + x] = b[x] * b[x];
                products[2 * width_ + x] = a[x] * b[x];
            }
            const float* rows[kSignals] = {a, b, &products[0], &products[width_],
                                           &products[2 * width_]};
            float* blurredRows[kSignals];
            for (size_t s = 0; s < kSignals; ++s) {
                blurredRows[s] = &across[(s * inRows + r) * width_];
            }
            blur_.blurRows(rows, kSignals, width_, blurredRows);
        }
        for (size_t s = 0; s < kSignals; ++s) {
            blur_.blurColumns(&across[s * inRows * width_], inRows, width_, firstRow - inFirst,
                              outRows, &blurred[s * outRows * width_]);
        }
        BandSums sums;
        for (size_t i = 0; i < outRows * width_; ++i) {
            const size_t pixel = firstRow * width_ + i;
            accumulate(sums, reference_[pixel], distorted_[pixel], blurred, outRows * width_, i);
        }
        return sums;
    }

  private:
    static void accumulate(BandSums& sums, double a, double b, const std::vector<float>& blurred,
                           size_t planeSize, size_t i) {
        const double mu1 = blurred[kMean1 * planeSize + i];
        const double mu2 = blurred[kMean2 * planeSize + i];
        const double sigma11 = blurred[kSquare1 * planeSize + i] - mu1 * mu1;
        const double sigma22 = blurred[kSquare2 * planeSize + i] - mu2 * mu2;
        const double sigma12 = blurred[kProduct * planeSize + i] - mu1 * mu2;
        // XYB is already perceptually uniform, so the luminance term is the plain squared mean
        // difference rather than the classic ratio, which would apply gamma twice.
        const double meanDifference = mu1 - mu2;
        const double luminance = 1.0 - meanDifference * meanDifference;
        const double structure = (2 * sigma12 + kC2) / (sigma11 + sigma22 + kC2);
        sums.add(sums.ssim, std::max(0.0, 1.0 - luminance * structure));
        const double edge = (1.0 + std::abs(b - mu2)) / (1.0 + std::abs(a - mu1)) - 1.0;
        sums.add(sums.artifact, std::max(edge, 0.0));
        sums.add(sums.detailLost, std::max(-edge, 0.0));
    }

    const float* reference_;
    const float* distorted_;
    size_t width_;
    size_t height_;
    const RecursiveGaussian& blur_;
};

std::array<double, 2> norms(const double* sums, double count) {
    return {sums[0] / count, std::sqrt(std::sqrt(sums[1] / count))};
}

}  // namespace

ScaleMeasures measureScale(const LinearImage& reference, const LinearImage& distorted,
                           const RecursiveGaussian& blur) {
    const size_t width = size_t(reference.width);
    const size_t height = size_t(reference.height);
    const size_t bands = (height + kBandRows - 1) / kBandRows;
    std::vector<BandSums> sums(3 * bands);
    parallelFor(sums.size(), [&](size_t task) {
        const size_t channel = task / bands;
        const size_t first = (task % bands) * kBandRows;
        const Band band(reference.planes[channel].data(), distorted.planes[channel].data(), width,
                        height, blur);
        sums[task] = band.measure(first, std::min(height, first + kBandRows));
    });
    ScaleMeasures measures;
    const double count = double(width) * double(height);
    for (size_t channel = 0; channel < 3; ++channel) {
        // Adding the bands in a fixed order keeps the score independent of the thread count.
        BandSums total;
        for (size_t b = 0; b < bands; ++b) {
            const BandSums& part = sums[channel * bands + b];
            for (int n = 0; n < 2; ++n) {
                total.ssim[n] += part.ssim[n];
                total.artifact[n] += part.artifact[n];
                total.detailLost[n] += part.detailLost[n];
            }
        }
        measures[channel].ssim = norms(total.ssim, count);
        measures[channel].artifact = norms(total.artifact, count);
        measures[channel].detailLost = norms(total.detailLost, count);
    }
    return measures;
}

}  // namespace veltrin::ssimulacra2
