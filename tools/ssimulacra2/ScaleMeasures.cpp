#include "ssimulacra2/ScaleMeasures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ssimulacra2/FusedFloat.h"
#include "ssimulacra2/ParallelFor.h"

namespace veltrin::ssimulacra2 {
namespace {

// Columns per unit of the vertical pass, and rows blurred along the image before each vertical
// pass: small enough that the rows in flight stay in cache, large enough that every thread gets
// work on a 4-megapixel frame.
constexpr size_t kStripColumns = 64;
constexpr size_t kChunkRows = 32;

// Keeps the structure term defined on flat areas.
constexpr float kC2 = 0.0009f;

// The five blurred signals: both images, their squares and their product.
enum Signal { kMean1, kMean2, kSquare1, kSquare2, kProduct, kSignals };

// Sums of the maps (and of their fourth powers) over one strip of columns of one channel.
struct Sums {
    double ssim[2] = {};
    double artifact[2] = {};
    double detailLost[2] = {};

    static void add(double* pair, double value) {
        pair[0] += value;
        const double square = value * value;
        pair[1] += square * square;
    }

    void add(const Sums& other) {
        for (int n = 0; n < 2; ++n) {
            ssim[n] += other.ssim[n];
            artifact[n] += other.artifact[n];
            detailLost[n] += other.detailLost[n];
        }
    }
};

// The SSIM error and the edge ratio of `count` pixels of one row, from the images' values a and
// b and their five blurred signals. The single- and double-precision steps are the published
// metric's, one for one.
VELTRIN_FAST_KERNEL
void maps(const float* __restrict a, const float* __restrict b, const float* const* blurred,
          size_t count, double* __restrict ssim, double* __restrict edge) {
    const float* __restrict mean1 = blurred[kMean1];
    const float* __restrict mean2 = blurred[kMean2];
    const float* __restrict square1 = blurred[kSquare1];
    const float* __restrict square2 = blurred[kSquare2];
    const float* __restrict product = blurred[kProduct];
    for (size_t i = 0; i < count; ++i) {
        const float mu1 = mean1[i], mu2 = mean2[i];
        const float mu11 = mu1 * mu1, mu22 = mu2 * mu2, mu12 = mu1 * mu2;
        // XYB is already perceptually uniform, so the luminance term is the plain squared mean
        // difference rather than the classic ratio, which would apply gamma twice.
        const float luminance = float(1.0 - (mu1 - mu2) * (mu1 - mu2));
        const float covariance = 2 * (product[i] - mu12) + kC2;
        const float variances = (square1[i] - mu11) + (square2[i] - mu22) + kC2;
        ssim[i] = std::max(1.0 - double(luminance * covariance / variances), 0.0);
        edge[i] = (1.0 + double(std::abs(b[i] - mu2))) / (1.0 + double(std::abs(a[i] - mu1))) - 1.0;
    }
}

// Adds the maps of `count` pixels of one row to the sums, in order.
void accumulate(Sums& sums, const float* a, const float* b, const float* const* blurred,
                size_t count) {
    double ssim[kStripColumns], edge[kStripColumns];
    maps(a, b, blurred, count, ssim, edge);
    for (size_t i = 0; i < count; ++i) {
        Sums::add(sums.ssim, ssim[i]);
        Sums::add(sums.artifact, std::max(edge[i], 0.0));
        Sums::add(sums.detailLost, std::max(-edge[i], 0.0));
    }
}

// One channel's planes at one scale and the rows blurred along them that are still needed: row
// y lives in slot y mod the ring's size until the columns have passed radius + 1 rows below it.
class Channel {
  public:
    Channel(const float* reference, const float* distorted, size_t width, size_t height,
            const RecursiveGaussian& blur)
        : reference_(reference),
          distorted_(distorted),
          width_(width),
          height_(height),
          blur_(blur),
          ringRows_(kChunkRows + 2 * size_t(blur.radius())),
          ring_(ringRows_ * kSignals * width),
          zeros_(width, 0.0f) {}

    // Blurs rows [first, end) along, on all threads.
    void blurRows(size_t first, size_t end) {
        parallelFor(end - first, [&](size_t i) { blurRow(first + i); });
    }

    // The row of `signal` blurred along, or zeros above and below the image.
    const float* blurredRow(long y, Signal signal) const {
        if (y < 0 || y >= long(height_)) {
            return zeros_.data();
        }
        return &ring_[((size_t(y) % ringRows_) * kSignals + signal) * width_];
    }

    const float* referenceRow(size_t y) const { return reference_ + y * width_; }
    const float* distortedRow(size_t y) const { return distorted_ + y * width_; }
    size_t width() const { return width_; }
    size_t height() const { return height_; }
    const RecursiveGaussian& blur() const { return blur_; }

  private:
    void blurRow(size_t y) {
        thread_local std::vector<float> products;
        products.resize(3 * width_);
        const float* a = referenceRow(y);
        const float* b = distortedRow(y);
        for (size_t x = 0; x < width_; ++x) {
            products[x] = a[x] * a[x];
            products[width_ + x] = b[x] * b[x];
            products[2 * width_ + x] = a[x] * b[x];
        }
        const float* inputs[kSignals] = {a, b, &products[0], &products[width_],
                                         &products[2 * width_]};
        float* outputs[kSignals];
        for (size_t s = 0; s < kSignals; ++s) {
            outputs[s] = &ring_[((y % ringRows_) * kSignals + s) * width_];
        }
        blur_.blurRows(inputs, kSignals, width_, outputs);
    }

    const float* reference_;
    const float* distorted_;
    size_t width_;
    size_t height_;
    const RecursiveGaussian& blur_;
    size_t ringRows_;
    std::vector<float> ring_;
    std::vector<float> zeros_;
};

// A strip of columns carried down the whole image: the column recursions of the five signals
// and the sums of the maps so far.
class Strip {
  public:
    Strip(size_t first, size_t width)
        : first_(first),
          columns_(kSignals, RecursiveGaussian::Columns(width)),
          blurred_(kSignals * width) {}

    // Moves the columns to output rows [first, end); rows above the image only warm them up.
    void descend(const Channel& channel, long first, long end) {
        const long radius = channel.blur().radius();
        const size_t width = columns_[0].width();
        for (long y = first; y < end; ++y) {
            const float* rows[kSignals];
            for (size_t s = 0; s < kSignals; ++s) {
                float* out = &blurred_[s * width];
                channel.blur().stepColumns(
                    columns_[s], channel.blurredRow(y - radius - 1, Signal(s)) + first_,
                    channel.blurredRow(y + radius - 1, Signal(s)) + first_, out);
                rows[s] = out;
            }
            if (y >= 0) {
                accumulate(sums_, channel.referenceRow(size_t(y)) + first_,
                           channel.distortedRow(size_t(y)) + first_, rows, width);
            }
        }
    }

    const Sums& sums() const { return sums_; }

  private:
    size_t first_;
    std::vector<RecursiveGaussian::Columns> columns_;
    std::vector<float> blurred_;
    Sums sums_;
};

std::array<double, 2> norms(const double* sums, double count) {
    return {sums[0] / count, std::sqrt(std::sqrt(sums[1] / count))};
}

ChannelMeasures measureChannel(Channel& channel) {
    const size_t width = channel.width();
    const long height = long(channel.height());
    const long radius = channel.blur().radius();
    std::vector<Strip> strips;
    for (size_t x = 0; x < width; x += kStripColumns) {
        strips.emplace_back(x, std::min(kStripColumns, width - x));
    }
    // Output row y needs the rows blurred along from y − radius − 1 to y + radius − 1.
    long blurredEnd = 0;
    for (long first = 1 - radius; first < height; first += long(kChunkRows)) {
        const long end = std::min(first + long(kChunkRows), height);
        const long needed = std::min(end + radius - 1, height);
        channel.blurRows(size_t(blurredEnd), size_t(std::max(needed, blurredEnd)));
        blurredEnd = std::max(needed, blurredEnd);
        parallelFor(strips.size(), [&](size_t s) { strips[s].descend(channel, first, end); });
    }
    // Adding the strips in a fixed order keeps the score independent of the thread count.
    Sums total;
    for (const Strip& strip : strips) {
        total.add(strip.sums());
    }
    const double count = double(width) * double(height);
    return {norms(total.ssim, count), norms(total.artifact, count), norms(total.detailLost, count)};
}

}  // namespace

ScaleMeasures measureScale(const LinearImage& reference, const LinearImage& distorted,
                           const RecursiveGaussian& blur) {
    ScaleMeasures measures;
    for (size_t c = 0; c < 3; ++c) {
        Channel channel(reference.planes[c].data(), distorted.planes[c].data(),
                        size_t(reference.width), size_t(reference.height), blur);
        measures[c] = measureChannel(channel);
    }
    return measures;
}

}  // namespace veltrin::ssimulacra2
