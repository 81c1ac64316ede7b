/*
 * Scores how closely a candidate image matches a reference by structural similarity over 11 × 11
 * Gaussian neighbourhoods, and works out the size of a comparison raster. An image is cut into
 * windows, either sampled ones or tiles covering the whole frame, and each window's three channels
 * are filtered as separate concurrent tasks. The tasks return plain sums, not averages, so they
 * can be added across channels and windows and divided by the pixel count only at the end. Both
 * images must have the same size, and a window under 11 pixels on a side leaves the whole call
 * without a result.
 */
#include "VeltrinCore/quality/SSIM.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "VeltrinCore/base/ConcurrentPerform.h"
#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin::SSIM {
namespace {

constexpr std::int64_t taps = 11;
constexpr std::int64_t reach = taps - 1;  // samples lost to valid filtering along one axis
constexpr double c1 = 6.5025;             // (0.01 × 255)²
constexpr double c2 = 58.5225;            // (0.03 × 255)²
constexpr std::int64_t sampleSide = 1024;
constexpr std::int64_t tileSide = 1024;
constexpr std::int64_t smallestRemainder = 256;

// Totals that are not yet divided, so that adding two of them weights each by its pixels. After R,
// G and B are added, `pixels` counts every position three times, matching the other sums.
struct ChannelSums {
    double ssim = 0;
    double lowFrequency = 0;
    double deficit4 = 0;
    double pixels = 0;

    void add(const ChannelSums& other) {
        ssim += other.ssim;
        lowFrequency += other.lowFrequency;
        deficit4 += other.deficit4;
        pixels += other.pixels;
    }
};

// Function-local static: initialised once, thread-safe, shared by every task.
const std::array<double, taps>& kernel() {
    static const std::array<double, taps> weights = [] {
        std::array<double, taps> w{};
        double sum = 0;
        for (std::int64_t k = 0; k < taps; ++k) {
            // Offsets run from −5 to 5, and 4.5 is 2 × 1.5², a Gaussian with standard deviation
            // 1.5.
            const double offset = static_cast<double>(k - taps / 2);
            w[k] = std::exp(-offset * offset / 4.5);
            sum += w[k];
        }
        // Weights that sum to 1 leave a flat area at its own value; the variances computed later
        // depend on this.
        for (double& weight : w)
            weight /= sum;
        return w;
    }();
    return weights;
}

// Reads `outputs` + 10 input samples, so the input row must be that much longer than the output
// row.
void filterRow(const double* input, double* output, std::int64_t outputs) {
    const auto& w = kernel();
    for (std::int64_t j = 0; j < outputs; ++j) {
        double sum = 0;
        for (std::int64_t k = 0; k < taps; ++k)
            sum += w[k] * input[j + k];
        output[j] = sum;
    }
}

// The five filtered quantities of one input row: x, y, x², y², x·y.
constexpr std::int64_t quantities = 5;

// One window, one channel, one pass over its rows. Only the last 11 horizontally filtered rows
// of each quantity are kept (a ring), so memory grows with the window's width only.
ChannelSums channelSums(const PixelView& reference, const PixelView& candidate,
                        const Window& window, int channel) {
    // The width and height must be at least 11, which windowSums checks beforehand; a smaller
    // width would make `out` zero or negative.
    const std::int64_t w = window.width;
    const std::int64_t out = w - reach;
    // 5 input rows of w, a ring of 5 × 11 filtered rows, 8 result rows: 68 × w − 630 doubles.
    std::vector<double> scratch(quantities * w + (quantities * taps + 8) * out);
    double* input = scratch.data();
    double* ring = input + quantities * w;
    double* mu = ring + quantities * taps * out;  // μx, μy, E[x²], E[y²], E[x·y]
    const auto& kw = kernel();

    ChannelSums sums;
    for (std::int64_t t = 0; t < window.height; ++t) {
        double* x = input;
        double* y = input + w;
        for (std::int64_t i = 0; i < w; ++i) {
            x[i] = reference.sample(window.x + i, window.y + t, channel);
            y[i] = candidate.sample(window.x + i, window.y + t, channel);
            input[2 * w + i] = x[i] * x[i];
            input[3 * w + i] = y[i] * y[i];
            input[4 * w + i] = x[i] * y[i];
        }
        // Row t overwrites row t − 11, which no later output row needs.
        const std::int64_t slot = t % taps;
        for (std::int64_t q = 0; q < quantities; ++q)
            filterRow(input + q * w, ring + (q * taps + slot) * out, out);
        // The first 10 rows only fill the ring; the first output row needs 11.
        if (t < reach)
            continue;
        const std::int64_t first = t - reach;  // the oldest input row of this output row
        for (std::int64_t q = 0; q < quantities; ++q) {
            double* result = mu + q * out;
            std::fill(result, result + out, 0.0);
            for (std::int64_t k = 0; k < taps; ++k) {
                // The ring is read from the oldest row on, so each weight meets its own row. At t
                // = 12, `first` is 2 and the slots run 2 to 10, then 0 and 1, holding rows 2 to
                // 12.
                const double* row = ring + (q * taps + (first + k) % taps) * out;
                for (std::int64_t j = 0; j < out; ++j)
                    result[j] += kw[k] * row[j];
            }
        }
        double rowSSIM = 0;
        double rowDeficit = 0;
        double rowLow = 0;
        for (std::int64_t j = 0; j < out; ++j) {
            const double mx = mu[j];
            const double my = mu[out + j];
            const double mxy = mx * my;
            const double squares = mx * mx + my * my;
            // Subtracting the products of the means turns the filtered products into covariance
            // and variances. The constants keep the division defined where both images are flat
            // and black, and identical inputs give 1 up to rounding.
            const double numerator = (2 * mxy + c1) * (2 * (mu[4 * out + j] - mxy) + c2);
            const double denominator =
                (squares + c1) * ((mu[2 * out + j] + mu[3 * out + j] - squares) + c2);
            const double s = numerator / denominator;
            // Rounding can lift the similarity slightly above 1, so the deficit is clamped at
            // zero. The fourth power makes strong local damage dominate: a deficit of 0.5 adds
            // 0.0625, one of 0.1 only 0.0001.
            const double deficit = std::max(0.0, 1 - s);
            rowSSIM += s;
            rowDeficit += deficit * deficit * deficit * deficit;
            rowLow += (mx - my) * (mx - my);
        }
        sums.ssim += rowSSIM;
        sums.deficit4 += rowDeficit;
        sums.lowFrequency += rowLow;
    }
    // Filtering loses 10 samples along each axis, so a 1024 × 1024 window contributes 1014 × 1014
    // positions.
    sums.pixels = static_cast<double>(out * (window.height - reach));
    return sums;
}

// Called only inside an assert, so it has no caller when asserts are compiled out.
[[maybe_unused]] bool inside(const Window& window, const PixelView& image) {
    return window.x >= 0 && window.y >= 0 && window.x + window.width <= image.width &&
           window.y + window.height <= image.height;
}

// Channel sums per window (R + G + B), or nothing when a window is too small to filter.
std::optional<std::vector<ChannelSums>> windowSums(const PixelView& reference,
                                                   const PixelView& candidate,
                                                   std::span<const Window> windows) {
    assert(reference.width == candidate.width && reference.height == candidate.height);
    for (const Window& window : windows) {
        assert(inside(window, reference));
        if (window.width < taps || window.height < taps)
            return std::nullopt;
    }
    // Window i and channel c use slot 3i + c, so tasks write to separate elements and need no
    // lock. The loop below needs all tasks finished, and its fixed order of addition keeps the
    // result independent of thread timing.
    std::vector<ChannelSums> channels(windows.size() * 3);
    concurrentPerform(channels.size(), [&](std::size_t task) {
        channels[task] =
            channelSums(reference, candidate, windows[task / 3], static_cast<int>(task % 3));
    });
    std::vector<ChannelSums> totals(windows.size());
    for (std::size_t i = 0; i < channels.size(); ++i)
        totals[i / 3].add(channels[i]);
    return totals;
}

// The last value is 1 minus the fourth root of the mean fourth-power deficit. If 1% of positions
// have deficit 0.5 and the rest none, the mean is 0.995 but this value is about 0.842. The pixel
// count is above zero because windows under 11 pixels were refused.
Score scoreOf(const ChannelSums& sums) {
    return {sums.ssim / sums.pixels, sums.lowFrequency / sums.pixels,
            1 - std::pow(sums.deficit4 / sums.pixels, 0.25)};
}

struct Span {
    std::int64_t begin;
    std::int64_t end;
};

// Neighbouring spans overlap by 10 pixels, just what filtering loses, so each filtered position of
// the frame is counted exactly once. For n = 2100 the starts are 0, 1024 and 2048; the last leaves
// only 52 pixels and is dropped, giving [0, 1029) and [1019, 2100).
std::vector<Span> spans(std::int64_t n) {
    std::vector<std::int64_t> starts;
    for (std::int64_t start = 0; start < n; start += tileSide)
        starts.push_back(start);
    // A thin remainder joins the previous tile rather than being measured on its own.
    if (starts.size() > 1 && n - starts.back() < smallestRemainder)
        starts.pop_back();
    std::vector<Span> result;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const bool last = i + 1 == starts.size();
        result.push_back({std::max<std::int64_t>(starts[i] - reach / 2, 0),
                          last ? n : std::min(starts[i + 1] + reach / 2, n)});
    }
    return result;
}

// Start, middle and end positions, rounded down to multiples of 16. A side of 3100 has 2076 pixels
// of room and gives 0, 1024 and 2064, so up to 15 pixels at the far edge stay outside the last
// window. The side must be at least 1024.
std::array<std::int64_t, 3> samplePositions(std::int64_t side) {
    const std::int64_t room = side - sampleSide;
    return {0, room / 2 / 16 * 16, room / 16 * 16};
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const Score& score) {
    json = nlohmann::ordered_json{{"mean", score.mean},
                                  {"lowFrequencyError", score.lowFrequencyError},
                                  {"worstRegions", score.worstRegions}};
}

// Integers are accepted as numbers and other keys are ignored. All three values are read before
// the assignment, so a failure leaves `score` unchanged.
void from_json(const nlohmann::json& json, Score& score) {
    auto number = [&](const char* key) {
        if (!json.is_object() || !json.contains(key) || !json.at(key).is_number())
            throw DecodingError(std::string("missing number ") + key);
        return json.at(key).get<double>();
    };
    score = {number("mean"), number("lowFrequencyError"), number("worstRegions")};
}

// Sampling applies only above 3072 × 3072 pixels, the combined area of the nine windows. A long
// image qualifies by area, but neither side may be under 1024, or a window would not fit.
std::optional<std::vector<Window>> sampleWindows(std::int64_t width, std::int64_t height) {
    if (width < sampleSide || height < sampleSide || width * height <= 3072 * 3072)
        return std::nullopt;
    std::vector<Window> windows;
    for (std::int64_t y : samplePositions(height))
        for (std::int64_t x : samplePositions(width))
            windows.push_back({x, y, sampleSide, sampleSide});
    return windows;
}

std::vector<Window> frameTiles(std::int64_t width, std::int64_t height) {
    std::vector<Window> tiles;
    for (const Span& row : spans(height))
        for (const Span& column : spans(width))
            tiles.push_back(
                {column.begin, row.begin, column.end - column.begin, row.end - row.begin});
    return tiles;
}

std::optional<std::vector<Score>> scores(const PixelView& reference, const PixelView& candidate,
                                         std::optional<std::span<const Window>> windows) {
    // The tiles are kept in a named local because windowSums receives only a span over them.
    const std::vector<Window> tiles =
        windows ? std::vector<Window>{} : frameTiles(reference.width, reference.height);
    auto sums = windowSums(reference, candidate, windows.value_or(tiles));
    if (!sums)
        return std::nullopt;
    std::vector<Score> result;
    // Each window keeps its own score, in the order given; an empty list of windows gives an empty
    // result, not an absent one.
    for (const ChannelSums& window : *sums)
        result.push_back(scoreOf(window));
    return result;
}

// Pools the sums before dividing, so larger windows weigh more and the fourth root is taken once
// over all positions. This differs from averaging the results of `scores`. An empty list of
// windows has no score, which also avoids dividing by zero pixels.
std::optional<Score> score(const PixelView& reference, const PixelView& candidate,
                           std::span<const Window> windows) {
    auto sums = windowSums(reference, candidate, windows);
    if (!sums || sums->empty())
        return std::nullopt;
    ChannelSums total;
    for (const ChannelSums& window : *sums)
        total.add(window);
    return scoreOf(total);
}

// Because frame tiles count each filtered position once, the pooled score equals that of one
// window over the whole frame, up to rounding.
std::optional<Score> score(const PixelView& reference, const PixelView& candidate) {
    return score(reference, candidate, frameTiles(reference.width, reference.height));
}

}  // namespace veltrin::SSIM

namespace veltrin::ComparisonRaster {

// Limits the width first, without enlarging, and then the area. The second step scales both
// original sides by the square root of the area ratio, which keeps the proportions. Fractions are
// cut off so the area stays within the limit, except where a very thin image has a side raised to
// 1.
Size size(std::int64_t imageWidth, std::int64_t imageHeight) {
    assert(imageWidth >= 1 && imageHeight >= 1);
    const std::int64_t w = std::min(imageWidth, width);
    const std::int64_t h = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(static_cast<double>(imageHeight) * static_cast<double>(w) /
                                     static_cast<double>(imageWidth)));
    if (w * h <= samples)
        return {w, h};
    const double scale =
        std::sqrt(static_cast<double>(samples) / (static_cast<double>(imageWidth) * imageHeight));
    return {std::max<std::int64_t>(1, static_cast<std::int64_t>(scale * imageWidth)),
            std::max<std::int64_t>(1, static_cast<std::int64_t>(scale * imageHeight))};
}

}  // namespace veltrin::ComparisonRaster
