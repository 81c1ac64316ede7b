#include "butteraugli/GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "ssimulacra2/FusedFloat.h"
#include "ssimulacra2/ParallelFor.h"

namespace veltrin::butteraugli {
namespace {

using ssimulacra2::fused;

std::vector<float> kernelFor(float sigma) {
    const double scaler = -1.0 / (2.0 * sigma * sigma);
    const int radius = std::max(1, int(2.25f * std::fabs(sigma)));
    std::vector<float> kernel(std::size_t(2 * radius + 1));
    for (int i = -radius; i <= radius; ++i) {
        kernel[std::size_t(i + radius)] = float(std::exp(scaler * i * i));
    }
    return kernel;
}

// out[i] for i in [0, count): the taps first[j × tapStride + i], j in [0, 2 × half], weighted by
// the symmetric kernel whose first half and centre are `scaled`, summed in four interleaved
// partial sums, the centre tap first.
VELTRIN_FAST_KERNEL
void symmetricTaps(const float* first, std::ptrdiff_t tapStride, const std::vector<float>& scaled,
                   int count, float* __restrict out) {
    constexpr int kChunk = 128;
    const int half = int(scaled.size()) - 1;
    const int size = 2 * half + 1;
    float partial[4][kChunk];
    for (int start = 0; start < count; start += kChunk) {
        const int n = std::min(kChunk, count - start);
        const float* base = first + start;
        for (int j = 0; j < half; ++j) {
            const float* __restrict low = base + j * tapStride;
            const float* __restrict high = base + (size - 1 - j) * tapStride;
            float* __restrict sum = partial[j & 3];
            const float weight = scaled[std::size_t(j)];
            if (j < 4) {
                for (int i = 0; i < n; ++i) {
                    sum[i] = (low[i] + high[i]) * weight;
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    sum[i] += (low[i] + high[i]) * weight;
                }
            }
        }
        const float* __restrict centre = base + half * tapStride;
        const float centreWeight = scaled[std::size_t(half)];
        float* __restrict target = out + start;
        for (int i = 0; i < n; ++i) {
            target[i] = centre[i] * centreWeight;
        }
        for (int s = 0; s < std::min(half, 4); ++s) {
            for (int i = 0; i < n; ++i) {
                target[i] += partial[s][i];
            }
        }
    }
}

// Rows [first, first + the rows it holds) of a plane `height` rows tall, held in `rows` from its
// row 0: a vertical pass reads row j of the plane as row(j).
struct RowWindow {
    const Plane& rows;
    int first = 0;
    int height = 0;

    int width() const { return rows.width; }
    const float* row(int j) const { return rows.row(j - first); }
};

// Near an edge the kernel is cut to the taps inside [0, size) and renormalised over them.
struct EdgeTaps {
    int first = 0;
    int last = 0;
    float scale = 1;
};

EdgeTaps edgeTaps(const std::vector<float>& kernel, int position, int size) {
    const int radius = int(kernel.size()) / 2;
    EdgeTaps taps{std::max(0, position - radius), std::min(size - 1, position + radius), 1};
    float weight = 0;
    for (int j = taps.first; j <= taps.last; ++j) {
        weight += kernel[std::size_t(j - position + radius)];
    }
    taps.scale = 1.0f / weight;
    return taps;
}

bool nearEdge(int position, int size, int radius) {
    return position < radius || position >= size - radius;
}

class TruncatedBlur {
  public:
    explicit TruncatedBlur(std::vector<float> kernel) : kernel_(std::move(kernel)) {
        float total = 0;
        for (float w : kernel_) {
            total += w;
        }
        const float scale = 1.0f / total;
        scaled_.resize(kernel_.size() / 2 + 1);
        for (std::size_t i = 0; i < scaled_.size(); ++i) {
            scaled_[i] = kernel_[i] * scale;
        }
    }

    void horizontal(const float* in, int width, float* out) const {
        const int radius = this->radius();
        for (int x = 0; x < width; ++x) {
            if (nearEdge(x, width, radius)) {
                const EdgeTaps taps = edgeTaps(kernel_, x, width);
                float sum = 0;
                for (int j = taps.first; j <= taps.last; ++j) {
                    sum += in[j] * kernel_[std::size_t(j - x + radius)];
                }
                out[x] = sum * taps.scale;
            }
        }
        if (width > 2 * radius) {
            symmetricTaps(in, 1, scaled_, width - 2 * radius, out + radius);
        }
    }

    VELTRIN_FAST_KERNEL
    void vertical(const RowWindow& in, int y, float* __restrict out) const {
        const int radius = this->radius();
        const int width = in.width();
        if (!nearEdge(y, in.height, radius)) {
            symmetricTaps(in.row(y - radius), width, scaled_, width, out);
            return;
        }
        const EdgeTaps taps = edgeTaps(kernel_, y, in.height);
        std::fill(out, out + width, 0.0f);
        for (int j = taps.first; j <= taps.last; ++j) {
            const float* __restrict row = in.row(j);
            const float weight = kernel_[std::size_t(j - y + radius)];
            for (int x = 0; x < width; ++x) {
                out[x] += row[x] * weight;
            }
        }
        for (int x = 0; x < width; ++x) {
            out[x] *= taps.scale;
        }
    }

    int radius() const { return int(kernel_.size()) / 2; }

  private:
    std::vector<float> kernel_;
    std::vector<float> scaled_;
};

// Index `i` reflected into [0, size), the edge sample repeated.
int mirrored(int i, int size) {
    while (i < 0 || i >= size) {
        i = i < 0 ? -i - 1 : 2 * size - 1 - i;
    }
    return i;
}

// The 5-tap kernel, applied with fused steps and mirrored edges as the vector code does.
class MirroredBlur {
  public:
    explicit MirroredBlur(const std::vector<float>& kernel) {
        float total = 0;
        for (float w : kernel) {
            total += w;
        }
        const float scale = 1.0f / total;
        for (int i = 0; i < 3; ++i) {
            weights_[i] = kernel[std::size_t(2 - i)] * scale;
        }
    }

    void horizontal(const float* in, int width, float* __restrict out) const {
        auto edge = [&](int x) {
            out[x] = tapped(in[mirrored(x - 2, width)], in[mirrored(x - 1, width)], in[x],
                            in[mirrored(x + 1, width)], in[mirrored(x + 2, width)]);
        };
        const int insideEnd = std::max(2, width - 2);
        for (int x = 0; x < std::min(2, width); ++x) {
            edge(x);
        }
        inside(in, insideEnd, out);
        for (int x = insideEnd; x < width; ++x) {
            edge(x);
        }
    }

    VELTRIN_FAST_KERNEL
    void vertical(const RowWindow& in, int y, float* __restrict out) const {
        const float* __restrict t2 = in.row(mirrored(y - 2, in.height));
        const float* __restrict t1 = in.row(mirrored(y - 1, in.height));
        const float* __restrict m = in.row(y);
        const float* __restrict b1 = in.row(mirrored(y + 1, in.height));
        const float* __restrict b2 = in.row(mirrored(y + 2, in.height));
        const int width = in.width();
        for (int x = 0; x < width; ++x) {
            out[x] = tapped(t2[x], t1[x], m[x], b1[x], b2[x]);
        }
    }

    static int radius() { return 2; }

  private:
    [[gnu::always_inline]] float tapped(float l2, float l1, float centre, float r1,
                                        float r2) const {
        return fused(l2 + r2, weights_[2], fused(l1 + r1, weights_[1], centre * weights_[0]));
    }

    // out[x] for x in [2, end), where all five taps lie inside the row.
    VELTRIN_FAST_KERNEL
    void inside(const float* in, int end, float* __restrict out) const {
        for (int x = 2; x < end; ++x) {
            out[x] = tapped(in[x - 2], in[x - 1], in[x], in[x + 1], in[x + 2]);
        }
    }

    float weights_[3] = {};
};

// Output rows per band of the separable blur. A band holds the rows blurred across that it
// reads, not a whole plane of them, since fresh memory costs more than blurring the rows on a
// band's edges twice; and each band is one thread's work from start to end, with no thread
// waiting on another between the passes.
constexpr int kBandRows = 128;

template <typename Blur>
Plane separable(const Plane& in, const Blur& blur) {
    const int radius = blur.radius();
    const int width = in.width;
    Plane out(width, in.height);
    const int bands = (in.height + kBandRows - 1) / kBandRows;
    ssimulacra2::parallelFor(std::size_t(bands), [&](std::size_t index) {
        const int band = int(index) * kBandRows;
        const int bandEnd = std::min(band + kBandRows, in.height);
        const int first = std::max(0, band - radius);
        const int end = std::min(in.height, bandEnd + radius);
        Plane across(width, end - first);
        for (int y = first; y < end; ++y) {
            blur.horizontal(in.row(y), width, across.row(y - first));
        }
        const RowWindow window{across, first, in.height};
        for (int y = band; y < bandEnd; ++y) {
            blur.vertical(window, y, out.row(y));
        }
    });
    return out;
}

}  // namespace

Plane blurred(const Plane& in, float sigma) {
    std::vector<float> kernel = kernelFor(sigma);
    if (kernel.size() == 5) {
        return separable(in, MirroredBlur(kernel));
    }
    return separable(in, TruncatedBlur(std::move(kernel)));
}

}  // namespace veltrin::butteraugli
