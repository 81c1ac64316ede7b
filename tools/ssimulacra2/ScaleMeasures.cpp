#include "ssimulacra2/ScaleMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "ssimulacra2/FusedFloat.h"
#include "ssimulacra2/LargeBuffer.h"
#include "ssimulacra2/LinearImage.h"
#include "ssimulacra2/ParallelFor.h"
#include "ssimulacra2/XYB.h"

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

// Rows of both images, three channels each, held for as long as they are read: row y of an
// image's channel lives in slot y mod the ring's size.
class RowRing {
  public:
    RowRing(size_t width, size_t rows)
        : width_(width), rows_(rows), values_(2 * 3 * rows * width) {}

    float* row(size_t image, size_t channel, size_t y) {
        return values_.data() + ((image * 3 + channel) * rows_ + y % rows_) * width_;
    }
    const float* row(size_t image, size_t channel, size_t y) const {
        return values_.data() + ((image * 3 + channel) * rows_ + y % rows_) * width_;
    }

  private:
    size_t width_;
    size_t rows_;
    LargeBuffer<float> values_;
};

// One XYB channel of both images at one scale and the rows blurred along it that are still
// needed: row y lives in slot y mod the ring's size until the columns have passed radius + 1 rows
// below it.
class Channel {
  public:
    Channel(const RowRing& xyb, size_t channel, size_t width, size_t height,
            const RecursiveGaussian& blur)
        : xyb_(xyb),
          channel_(channel),
          width_(width),
          height_(height),
          blur_(blur),
          ringRows_(kChunkRows + 2 * size_t(blur.radius())),
          ring_(ringRows_ * kSignals * width),
          zeros_(width, 0.0f) {}

    // Blurs row y of the five signals along.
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

    // The row of `signal` blurred along, or zeros above and below the image.
    const float* blurredRow(long y, Signal signal) const {
        if (y < 0 || y >= long(height_)) {
            return zeros_.data();
        }
        return &ring_[((size_t(y) % ringRows_) * kSignals + signal) * width_];
    }

    const float* referenceRow(size_t y) const { return xyb_.row(0, channel_, y); }
    const float* distortedRow(size_t y) const { return xyb_.row(1, channel_, y); }
    const RecursiveGaussian& blur() const { return blur_; }

  private:
    const RowRing& xyb_;
    size_t channel_;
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

// One scale of both images, measured as its rows arrive: they are read once each, in order,
// turned into positive XYB and held only while the blurs and maps still need them. The rows of
// the next, half-size scale are made on the way and handed to it as they are ready, so that all
// scales are measured in one pass over the pixels and no scale is ever held whole.
class Scale {
  public:
    Scale(size_t width, size_t height, const RecursiveGaussian& blur)
        : width_(width),
          height_(height),
          radius_(blur.radius()),
          // Output rows [first, end) read the XYB rows from first to radius − 1 below end, and a
          // row pair is read at once: a chunk and a radius and a row more, with room to spare.
          xyb_(width, kChunkRows + 2 * size_t(radius_) + 2),
          first_(1 - radius_) {
        channels_.reserve(3);
        for (size_t c = 0; c < 3; ++c) {
            channels_.emplace_back(xyb_, c, width, height, blur);
            for (size_t x = 0; x < width; x += kStripColumns) {
                strips_[c].emplace_back(x, std::min(kStripColumns, width - x));
            }
        }
    }
    Scale(const Scale&) = delete;
    Scale& operator=(const Scale&) = delete;

    // Reads the images' rows from `reference` and `distorted`, which must outlive this scale.
    void readFrom(const ScaleRows& reference, const ScaleRows& distorted) {
        sources_ = {reference, distorted};
    }

    // Hands the half-size rows this scale makes to `next`, which reads nothing else.
    void feed(Scale& next) {
        next_ = &next;
        // The next scale reads at most a chunk and a radius and a row pair beyond what it has
        // read; this scale writes at most half a chunk and a row pair more before it reads again.
        next.input_ =
            std::make_unique<RowRing>(next.width_, 2 * kChunkRows + 2 * size_t(next.radius_) + 8);
        for (size_t image = 0; image < 2; ++image) {
            next.sources_[image] = {
                int(next.width_), int(next.height_),
                [&next, image](size_t y, float* red, float* green, float* blue) {
                    float* const out[3] = {red, green, blue};
                    for (size_t c = 0; c < 3; ++c) {
                        std::copy_n(next.input_->row(image, c, y), next.width_, out[c]);
                    }
                }};
        }
    }

    // Rows [0, available) of both images can now be read: measures as far as they allow, all
    // the rows when `available` is the height, and the scales fed from this one as far as it
    // lets them.
    void advance(size_t available) {
        const long height = long(height_);
        // Output row y needs the rows blurred along from y − radius − 1 to y + radius − 1.
        while (first_ < height) {
            const long end = std::min(first_ + long(kChunkRows), height);
            const long needed = std::min(end + radius_ - 1, height);
            const long toRead = std::min((needed + 1) / 2 * 2, height);
            if (toRead > long(available)) {
                return;
            }
            if (toRead > readEnd_) {
                readRows(size_t(readEnd_), size_t(toRead));
                readEnd_ = toRead;
                if (next_ != nullptr) {
                    next_->advance(size_t(readEnd_ + 1) / 2);
                }
            }
            const long blurFrom = blurredEnd_;
            const size_t blurCount = size_t(std::max(needed, blurredEnd_) - blurFrom);
            parallelFor(3 * blurCount, [&](size_t i) {
                channels_[i / blurCount].blurRow(size_t(blurFrom) + i % blurCount);
            });
            blurredEnd_ = std::max(needed, blurredEnd_);
            const size_t stripCount = strips_[0].size();
            const long first = first_;
            parallelFor(3 * stripCount, [&](size_t i) {
                strips_[i / stripCount][i % stripCount].descend(channels_[i / stripCount], first,
                                                                end);
            });
            first_ = end;
        }
    }

    // The measures, once every row has been measured.
    ScaleMeasures measures() const {
        // Adding the strips in a fixed order keeps the score independent of the thread count.
        const double count = double(width_) * double(height_);
        ScaleMeasures measures;
        for (size_t c = 0; c < 3; ++c) {
            Sums total;
            for (const Strip& strip : strips_[c]) {
                total.add(strip.sums());
            }
            measures[c] = {norms(total.ssim, count), norms(total.artifact, count),
                           norms(total.detailLost, count)};
        }
        return measures;
    }

  private:
    // Reads rows [first, end) of both images (first even; end even or the last row) into the
    // ring, writes the half-size rows they make for the next scale, then turns them into XYB: on
    // all threads, a pair of rows at a time.
    void readRows(size_t first, size_t end) {
        parallelFor((end - first + 1) / 2, [&](size_t pair) {
            const size_t top = first + 2 * pair;
            const bool bottomInside = top + 1 < height_;
            for (size_t image = 0; image < 2; ++image) {
                float* rows[2][3];
                for (size_t c = 0; c < 3; ++c) {
                    rows[0][c] = xyb_.row(image, c, top);
                    rows[1][c] = bottomInside ? xyb_.row(image, c, top + 1) : rows[0][c];
                }
                for (size_t r = 0; r < (bottomInside ? 2u : 1u); ++r) {
                    sources_[image].row(top + r, rows[r][0], rows[r][1], rows[r][2]);
                }
                if (next_ != nullptr) {
                    for (size_t c = 0; c < 3; ++c) {
                        downsampledRow(rows[0][c], rows[1][c], width_,
                                       next_->input_->row(image, c, top / 2));
                    }
                }
                for (size_t r = 0; r < (bottomInside ? 2u : 1u); ++r) {
                    toPositiveXYB(rows[r][0], rows[r][1], rows[r][2], width_);
                }
            }
        });
    }

    size_t width_;
    size_t height_;
    long radius_;
    RowRing xyb_;
    std::vector<Channel> channels_;
    std::array<std::vector<Strip>, 3> strips_;
    std::array<ScaleRows, 2> sources_;
    std::unique_ptr<RowRing> input_;  // the linear rows the scale above writes, if any
    Scale* next_ = nullptr;
    long first_;           // the first output row not yet measured (negative: warming up)
    long readEnd_ = 0;     // rows read so far
    long blurredEnd_ = 0;  // rows blurred along so far
};

}  // namespace

std::vector<ScaleMeasures> measureScales(const ScaleRows& reference, const ScaleRows& distorted,
                                         const RecursiveGaussian& blur, std::size_t most,
                                         int smallestSide) {
    std::vector<std::unique_ptr<Scale>> scales;
    int width = reference.width, height = reference.height;
    while (scales.size() < most && width >= smallestSide && height >= smallestSide) {
        scales.push_back(std::make_unique<Scale>(size_t(width), size_t(height), blur));
        width = (width + 1) / 2;
        height = (height + 1) / 2;
    }
    if (scales.empty()) {
        return {};
    }
    scales[0]->readFrom(reference, distorted);
    for (size_t s = 0; s + 1 < scales.size(); ++s) {
        scales[s]->feed(*scales[s + 1]);
    }
    scales[0]->advance(size_t(reference.height));
    std::vector<ScaleMeasures> measures;
    for (const auto& scale : scales) {
        measures.push_back(scale->measures());
    }
    return measures;
}

}  // namespace veltrin::ssimulacra2
