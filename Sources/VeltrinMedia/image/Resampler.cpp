#include "VeltrinMedia/image/Resampler.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

namespace veltrin::Resampler {

namespace {

// The input pixels an output pixel covers along one axis, with the share of each.
struct Cover {
    int first;
    std::vector<double> weights;
};

std::vector<Cover> covers(int input, int output) {
    std::vector<Cover> result(static_cast<std::size_t>(output));
    double scale = double(input) / output;
    for (int o = 0; o < output; ++o) {
        double begin = o * scale, end = (o + 1) * scale;
        auto& cover = result[static_cast<std::size_t>(o)];
        cover.first = static_cast<int>(std::floor(begin));
        int last = std::min(input - 1, static_cast<int>(std::ceil(end)) - 1);
        for (int i = cover.first; i <= last; ++i)
            cover.weights.push_back((std::min(end, i + 1.0) - std::max(begin, double(i))) / scale);
    }
    return result;
}

// One input row averaged across into `line`, alpha-premultiplied so that averaging never mixes
// in the colour of transparent pixels.
void averageAcross(const std::uint8_t* row, const std::vector<Cover>& across,
                   std::vector<double>& line) {
    std::fill(line.begin(), line.end(), 0.0);
    for (std::size_t x = 0; x < across.size(); ++x) {
        const auto& cover = across[x];
        for (std::size_t i = 0; i < cover.weights.size(); ++i) {
            const std::uint8_t* pixel = row + 4 * (std::size_t(cover.first) + i);
            double weight = cover.weights[i], alpha = pixel[3] / 255.0;
            for (int c = 0; c < 3; ++c)
                line[4 * x + c] += weight * pixel[c] * alpha;
            line[4 * x + 3] += weight * pixel[3];
        }
    }
}

// Rounds half away from zero like lround, for the non-negative values an average gives, without
// a call into the maths library per sample.
std::uint8_t toByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
}

// The across-average of one input row at a time: two neighbouring output rows share the input
// row on their boundary, which is then averaged once.
class AveragedRows {
  public:
    AveragedRows(const PixelBuffer& rgba, std::vector<Cover> across)
        : rgba_(rgba), across_(std::move(across)), line_(4 * across_.size()) {}

    const std::vector<double>& row(int index) {
        if (index != index_) {
            averageAcross(rgba_.row(index), across_, line_);
            index_ = index;
        }
        return line_;
    }

  private:
    const PixelBuffer& rgba_;
    std::vector<Cover> across_;
    std::vector<double> line_;
    int index_ = -1;
};

}  // namespace

// Row by row, so memory stays a few lines however large the input: each output row sums the
// input rows it covers, each of those averaged across first.
PixelBuffer resampled(const PixelBuffer& rgba, int width, int height) {
    assert(rgba.channels == 4 && rgba.bytesPerSample == 1 && width > 0 && height > 0);
    if (width == rgba.width && height == rgba.height)
        return rgba;
    AveragedRows rows(rgba, covers(rgba.width, width));
    const auto down = covers(rgba.height, height);
    auto result = PixelBuffer::make(width, height, 4, 1);
    std::vector<double> sum(4 * std::size_t(width));
    for (int y = 0; y < height; ++y) {
        const auto& cover = down[static_cast<std::size_t>(y)];
        std::fill(sum.begin(), sum.end(), 0.0);
        for (std::size_t i = 0; i < cover.weights.size(); ++i) {
            const auto& line = rows.row(cover.first + static_cast<int>(i));
            for (std::size_t s = 0; s < sum.size(); ++s)
                sum[s] += cover.weights[i] * line[s];
        }
        std::uint8_t* out = result.row(y);
        for (std::size_t s = 0; s < sum.size(); s += 4) {
            double alpha = sum[s + 3] / 255.0;
            for (int c = 0; c < 3; ++c)
                out[s + c] = alpha > 0 ? toByte(sum[s + c] / alpha) : 0;
            out[s + 3] = toByte(sum[s + 3]);
        }
    }
    return result;
}

Size fitted(int width, int height, int longEdge) {
    int longest = std::max(width, height);
    if (longest <= longEdge)
        return {width, height};
    double scale = double(longEdge) / longest;
    return {std::max(1, static_cast<int>(std::lround(width * scale))),
            std::max(1, static_cast<int>(std::lround(height * scale)))};
}

}  // namespace veltrin::Resampler
