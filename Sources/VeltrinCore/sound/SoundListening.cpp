#include "VeltrinCore/sound/SoundListening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "VeltrinCore/sound/SoundAlignment.h"

namespace veltrin {

namespace {

using Difference = SoundListening::Difference;

// The copy is silent in a frame when it plays 20 dB or more under its source there.
constexpr double silentRatio = 0.1;
// A 0.1 s piece of a copy's sound made from its source's, even re-encoded, follows the source's
// waveform far above this; other sound stays far below it.
constexpr double leastLikeness = 0.5;
// How far a piece's waveform may lie from the stretch's alignment: a sample or two of drift
// within a stretch puts high sound out of phase.
constexpr int drift = 2;
// A level more than this many dB off, over a stretch, is heard: the whole, and any band.
constexpr double wholeDecibels = 3;
constexpr double bandDecibels = 6;
// A band this far under the whole is masked by the rest and left unjudged.
constexpr double maskedBand = 0.01;  // -20 dB in energy

double energy(std::span<const float> samples) {
    double sum = 0;
    for (float sample : samples)
        sum += double(sample) * sample;
    return sum;
}

// A second-order Butterworth low-pass filter run over `samples` from rest.
std::vector<float> lowPassed(std::span<const float> samples, double cutoff, int rate) {
    const double turn = 2 * std::numbers::pi * cutoff / rate;
    const double alpha = std::sin(turn) / std::numbers::sqrt2;
    const double a0 = 1 + alpha;
    const double b0 = (1 - std::cos(turn)) / 2 / a0, b1 = 2 * b0, b2 = b0;
    const double a1 = -2 * std::cos(turn) / a0, a2 = (1 - alpha) / a0;
    std::vector<float> out(samples.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double y = b0 * samples[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = samples[i], y2 = y1, y1 = y;
        out[i] = static_cast<float>(y);
    }
    return out;
}

// The sound split into whole, under 1 kHz, 1 to 4 kHz and above.
std::array<std::vector<float>, 4> bands(std::span<const float> samples, int rate) {
    auto low = lowPassed(samples, 1000, rate);
    auto under4k = lowPassed(samples, 4000, rate);
    std::vector<float> middle(samples.size()), high(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        middle[i] = under4k[i] - low[i];
        high[i] = samples[i] - under4k[i];
    }
    return {std::vector<float>(samples.begin(), samples.end()), std::move(low), std::move(middle),
            std::move(high)};
}

double likeness(std::span<const float> source, std::span<const float> copy) {
    double both = 0;
    for (std::size_t i = 0; i < copy.size(); ++i)
        both += double(source[i]) * copy[i];
    const double product = energy(source) * energy(copy);
    return product > 0 ? both / std::sqrt(product) : 0;
}

// The best likeness of `copy` (from `at` in the stretch) within a sample or two of where the
// stretch's alignment puts it.
double bestLikeness(std::span<const float> source, std::span<const float> copy, std::size_t at,
                    std::size_t length) {
    double best = -1;
    for (int shift = -drift; shift <= drift; ++shift) {
        const auto start = static_cast<std::int64_t>(at) + shift;
        if (start < 0 ||
            start + static_cast<std::int64_t>(length) > static_cast<std::int64_t>(source.size()))
            continue;
        best = std::max(best, likeness(source.subspan(static_cast<std::size_t>(start), length),
                                       copy.subspan(at, length)));
    }
    return best;
}

// Where 0.1 s pieces start, every 0.05 s, the last ending with the stretch.
std::vector<std::size_t> pieceStarts(std::size_t count, std::size_t piece) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at + piece <= count; at += piece / 2)
        starts.push_back(at);
    if (count >= piece && starts.back() + piece < count)
        starts.push_back(count - piece);
    return starts;
}

}  // namespace

std::optional<Difference> SoundListening::hear(std::span<const float> source,
                                               std::span<const float> copy, std::int64_t from,
                                               double floor) {
    const auto silence = heardSilence(source, copy, from, floor);
    if (silence)
        return silence;
    if (auto other = heardOtherSound(source, copy, from, floor))
        return other;
    return heardLevels(source, copy, from, floor);
}

std::optional<Difference> SoundListening::finish() {
    const bool heard = silentFor_ >= rate_ * 3 / 100;
    const Difference dropout{Difference::Kind::silent, Difference::Band::whole, silentFrom_,
                             silentFor_, 0};
    silentFor_ = 0;
    if (heard)
        return dropout;
    return std::nullopt;
}

std::optional<Difference> SoundListening::heardSilence(std::span<const float> source,
                                                       std::span<const float> copy,
                                                       std::int64_t from, double floor) {
    const auto frame = static_cast<std::size_t>(rate_ / 100);
    std::optional<Difference> found;
    for (std::size_t at = 0; at < copy.size(); at += frame) {
        const auto length = std::min(frame, copy.size() - at);
        const double played = SoundAlignment::level(source.subspan(at, length));
        if (played >= floor &&
            SoundAlignment::level(copy.subspan(at, length)) < silentRatio * played) {
            if (silentFor_ == 0)
                silentFrom_ = from + static_cast<std::int64_t>(at);
            silentFor_ += static_cast<std::int64_t>(length);
        } else if (auto dropout = finish(); dropout && !found) {
            found = dropout;
        }
    }
    return found;
}

std::optional<Difference> SoundListening::heardOtherSound(std::span<const float> source,
                                                          std::span<const float> copy,
                                                          std::int64_t from, double floor) const {
    const auto piece = static_cast<std::size_t>(rate_ / 10);
    std::optional<Difference> found;
    for (auto at : pieceStarts(copy.size(), piece)) {
        const double played = SoundAlignment::level(source.subspan(at, piece));
        const bool judged = played >= floor &&
                            SoundAlignment::level(copy.subspan(at, piece)) >= silentRatio * played;
        const bool other = judged && bestLikeness(source, copy, at, piece) < leastLikeness;
        const auto start = from + static_cast<std::int64_t>(at);
        if (other && !found)
            found = Difference{Difference::Kind::unlike, Difference::Band::whole, start, 0, 0};
        if (other)
            found->length = start + static_cast<std::int64_t>(piece) - found->at;
        else if (found)
            break;
    }
    return found;
}

std::optional<Difference> SoundListening::heardLevels(std::span<const float> source,
                                                      std::span<const float> copy,
                                                      std::int64_t from, double floor) const {
    const auto sourceBands = bands(source, rate_);
    const auto copyBands = bands(copy, rate_);
    const auto frame = static_cast<std::size_t>(rate_ / 100);
    std::array<double, 4> heard{}, played{};
    std::size_t judged = 0;
    for (std::size_t at = 0; at + frame <= copy.size(); at += frame) {
        const double level = SoundAlignment::level(source.subspan(at, frame));
        if (level < floor || SoundAlignment::level(copy.subspan(at, frame)) < silentRatio * level)
            continue;
        judged += frame;
        for (std::size_t band = 0; band < heard.size(); ++band) {
            heard[band] += energy(std::span(sourceBands[band]).subspan(at, frame));
            played[band] += energy(std::span(copyBands[band]).subspan(at, frame));
        }
    }
    // A level is told over a fifth of a second at least.
    if (judged < static_cast<std::size_t>(rate_ / 5))
        return std::nullopt;
    for (std::size_t band = 0; band < heard.size(); ++band) {
        const bool whole = band == 0;
        const double faintest = floor * floor * static_cast<double>(judged);
        if (!whole && (heard[band] < maskedBand * heard[0] || heard[band] < faintest))
            continue;
        const double decibels = 10 * std::log10(std::max(played[band], 1e-12) / heard[band]);
        if (std::abs(decibels) > (whole ? wholeDecibels : bandDecibels))
            return Difference{decibels < 0 ? Difference::Kind::quieter : Difference::Kind::louder,
                              static_cast<Difference::Band>(band), from,
                              static_cast<std::int64_t>(copy.size()), std::abs(decibels)};
    }
    return std::nullopt;
}

}  // namespace veltrin
