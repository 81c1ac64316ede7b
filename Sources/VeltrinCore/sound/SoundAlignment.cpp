#include "VeltrinCore/sound/SoundAlignment.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "VeltrinCore/sound/Fourier.h"

namespace veltrin {

namespace {

// One side plays next to nothing when it is this far under the other's level (-20 dB).
constexpr double absentRatio = 0.1;
// A copy's sound made from its source's, even re-encoded, correlates with it far above this;
// unrelated sound stays far below it.
constexpr double leastLikeness = 0.5;
// How much better a match beyond the tolerance must be than the best within it to count:
// periodic sound matches itself at every period, to within a window's edges.
constexpr double clearlyBetter = 0.1;
// Matches this close to the best are as good.
constexpr double asGood = 0.01;

// c[j] = sum over i of copy[i] * source[i + j], for every j from 0 to 2 radius: both real
// signals go through one complex transform, as its real and imaginary parts.
std::vector<double> correlations(std::span<const float> source, std::span<const float> copy) {
    const std::size_t size = Fourier::sizeFor(source.size());
    std::vector<std::complex<double>> both(size);
    for (std::size_t i = 0; i < source.size(); ++i)
        both[i].real(source[i]);
    for (std::size_t i = 0; i < copy.size(); ++i)
        both[i].imag(copy[i]);
    Fourier::transform(both);
    std::vector<std::complex<double>> product(size);
    for (std::size_t k = 0; k < size; ++k) {
        const auto mirrored = std::conj(both[(size - k) % size]);
        const auto ofSource = (both[k] + mirrored) / 2.0;
        const auto ofCopy = (both[k] - mirrored) / std::complex<double>(0, 2);
        product[k] = ofSource * std::conj(ofCopy);
    }
    Fourier::transform(product, true);
    std::vector<double> sums(source.size() - copy.size() + 1);
    for (std::size_t j = 0; j < sums.size(); ++j)
        sums[j] = product[j].real();
    return sums;
}

// The normalised correlation at each shift j: c[j] over the energies of the copy and of the
// source's samples under it at that shift.
std::vector<double> likenesses(std::span<const float> source, std::span<const float> copy,
                               double floor) {
    auto sums = correlations(source, copy);
    const double copyEnergy =
        std::pow(SoundAlignment::level(copy), 2) * static_cast<double>(copy.size());
    const double faint = std::pow(floor, 2) * static_cast<double>(copy.size()) * 0.01;
    double energy = 0;
    for (std::size_t i = 0; i < copy.size(); ++i)
        energy += double(source[i]) * source[i];
    for (std::size_t j = 0; j < sums.size(); ++j) {
        sums[j] = energy > faint ? sums[j] / std::sqrt(energy * copyEnergy) : 0;
        if (j + 1 < sums.size()) {
            const double leaving = source[j];
            const double coming = source[j + copy.size()];
            energy = std::max(energy - leaving * leaving + coming * coming, 0.0);
        }
    }
    return sums;
}

// The level, over `inside` samples, of the copy's sound from `near` to `near + inside` that lies
// further than `near` from any of the source's samples at `floor` or over: what the copy plays
// beyond the smear a codec leaves around the source's sound, where it starts or ends.
double levelAway(std::span<const float> source, std::span<const float> copy, std::int64_t radius,
                 std::int64_t near, std::size_t inside, double floor) {
    // Distance from each of the source's samples to the nearest one at the floor or over.
    const auto count = static_cast<std::int64_t>(source.size());
    constexpr auto far = std::numeric_limits<std::int64_t>::max() / 2;
    std::vector<std::int64_t> distance(source.size(), far);
    for (std::int64_t i = 0, last = -far; i < count; ++i) {
        if (std::abs(source[static_cast<std::size_t>(i)]) >= floor)
            last = i;
        distance[static_cast<std::size_t>(i)] = i - last;
    }
    for (std::int64_t i = count - 1, next = 2 * far; i >= 0; --i) {
        if (std::abs(source[static_cast<std::size_t>(i)]) >= floor)
            next = i;
        auto& nearest = distance[static_cast<std::size_t>(i)];
        nearest = std::min(nearest, next - i);
    }
    double energy = 0;
    for (auto i = near; i < near + static_cast<std::int64_t>(inside); ++i)
        if (distance[static_cast<std::size_t>(radius + i)] > near)
            energy += double(copy[static_cast<std::size_t>(i)]) * copy[static_cast<std::size_t>(i)];
    return inside == 0 ? 0 : std::sqrt(energy / static_cast<double>(inside));
}

// Of the shifts within `near` of `radius` (in step) that match as well as `best` does, the one
// nearest in step: a steady tone matches itself at every period, and the copy is taken to play it
// where it is nearest its place.
std::size_t nearestAsGood(const std::vector<double>& likeness, std::size_t radius, std::size_t near,
                          std::size_t best) {
    std::size_t nearest = best;
    const auto apart = [radius](std::size_t j) { return j > radius ? j - radius : radius - j; };
    for (std::size_t j = radius - near; j <= radius + near; ++j)
        if (likeness[j] + asGood >= likeness[best] && apart(j) < apart(nearest))
            nearest = j;
    return nearest;
}

// Whether the copy matches best with its polarity inverted: where it matches least as it plays.
// A steady tone matches as well either way, half a period apart: it is taken the way that plays
// it nearest in step, as a copy inverted throughout plays it there, where the tone's start and
// end agree too.
bool invertedMatch(const std::vector<double>& likeness, std::size_t radius, std::size_t near) {
    const auto [least, most] = std::minmax_element(likeness.begin(), likeness.end());
    if (-*least > *most + asGood || *most > -*least + asGood)
        return -*least > *most;
    auto negated = likeness;
    std::transform(negated.begin(), negated.end(), negated.begin(), std::negate<>());
    const auto nearest = [radius, near](const std::vector<double>& values) {
        const auto within = values.begin() + static_cast<std::ptrdiff_t>(radius - near);
        const auto best =
            std::max_element(within, within + static_cast<std::ptrdiff_t>(2 * near + 1));
        const auto at =
            nearestAsGood(values, radius, near, static_cast<std::size_t>(best - values.begin()));
        return std::pair{values[at], at > radius ? at - radius : radius - at};
    };
    const auto [plain, plainApart] = nearest(likeness);
    const auto [flipped, flippedApart] = nearest(negated);
    return flipped + asGood >= plain && flippedApart < plainApart;
}

}  // namespace

SoundAlignment SoundAlignment::measure(std::span<const float> source, std::span<const float> copy,
                                       std::int64_t tolerance, double floor) {
    floor = std::max(floor, quietest);
    assert(source.size() >= copy.size() && (source.size() - copy.size()) % 2 == 0);
    const auto radius = static_cast<std::int64_t>(source.size() - copy.size()) / 2;
    const auto near = std::min(tolerance, radius);
    // Within the tolerance of the stretch's ends either sound may play a little of what lies
    // beyond them, a codec's smear of a sound's end among it: the inside is what must agree. So
    // too around the faint end of a sound within the stretch.
    const auto count = static_cast<std::int64_t>(copy.size());
    const auto inside = static_cast<std::size_t>(std::max<std::int64_t>(count - 2 * near, 0));
    const double sourceInside =
        SoundAlignment::level(source.subspan(static_cast<std::size_t>(radius + near), inside));
    if (sourceInside < floor) {
        const double added = levelAway(source, copy, radius, near, inside, floor);
        return {added < floor ? Verdict::inStep : Verdict::added, 0, 0, false, {}};
    }
    if (SoundAlignment::level(copy) < absentRatio * sourceInside)
        return {Verdict::missing, 0, 0, false, {}};
    auto likeness = likenesses(source, copy, floor);
    // Index 0 is `near` early: shift radius + near.
    std::vector<double> nearby(likeness.rend() - (radius + near + 1),
                               likeness.rend() - (radius - near));
    const bool inverted =
        invertedMatch(likeness, static_cast<std::size_t>(radius), static_cast<std::size_t>(near));
    if (inverted)
        std::transform(likeness.begin(), likeness.end(), likeness.begin(), std::negate<>());
    const auto sign = inverted ? -1.0 : 1.0;
    // Shift j matches copy[i] with source[i + j]: the copy plays then what the source plays
    // radius - j samples later, so it is that much late.
    auto lateBy = [radius](std::size_t j) { return radius - static_cast<std::int64_t>(j); };
    const auto best = static_cast<std::size_t>(std::max_element(likeness.begin(), likeness.end()) -
                                               likeness.begin());
    const auto nearBest =
        static_cast<std::size_t>(std::max_element(likeness.begin() + (radius - near),
                                                  likeness.begin() + (radius + near + 1)) -
                                 likeness.begin());
    if (likeness[nearBest] >= leastLikeness &&
        likeness[nearBest] + clearlyBetter >= likeness[best]) {
        const auto nearest = nearestAsGood(likeness, static_cast<std::size_t>(radius),
                                           static_cast<std::size_t>(near), nearBest);
        return {Verdict::inStep, lateBy(nearest), sign * likeness[nearest], inverted,
                std::move(nearby)};
    }
    const auto verdict = likeness[best] >= leastLikeness ? Verdict::shifted : Verdict::unlike;
    return {verdict, lateBy(best), sign * likeness[best], inverted, {}};
}

std::optional<std::int64_t> SoundAlignment::apart(const SoundAlignment& one,
                                                  const SoundAlignment& other) {
    if (one.nearby.empty() || one.nearby.size() != other.nearby.size())
        return 0;
    // The lags at which `likeness`, its polarity taken as `sign` says, matches as well as the
    // channel matches best either way.
    const auto asGoodAs = [](const std::vector<double>& likeness, double sign) {
        double best = 0;
        for (double value : likeness)
            best = std::max(best, std::abs(value));
        std::vector<std::int64_t> lags;
        for (std::size_t i = 0; i < likeness.size(); ++i)
            if (sign * likeness[i] + asGood >= best)
                lags.push_back(static_cast<std::int64_t>(i));
        return lags;
    };
    std::optional<std::int64_t> least;
    for (double sign : {1.0, -1.0}) {
        const auto ofOne = asGoodAs(one.nearby, sign), ofOther = asGoodAs(other.nearby, sign);
        // Both in order: walk them together for the nearest pair.
        for (std::size_t i = 0, j = 0; i < ofOne.size() && j < ofOther.size();) {
            const auto distance = std::abs(ofOne[i] - ofOther[j]);
            least = std::min(least.value_or(distance), distance);
            if (ofOne[i] < ofOther[j])
                ++i;
            else
                ++j;
        }
    }
    return least;
}

bool SoundAlignment::tellsOnePlace(const SoundAlignment& alignment) {
    const auto& likeness = alignment.nearby;
    double best = 0;
    for (double value : likeness)
        best = std::max(best, std::abs(value));
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < likeness.size(); ++i) {
        if (std::abs(likeness[i]) + asGood < best)
            continue;
        if (last && i > *last + 1)
            return false;
        last = i;
    }
    return last.has_value();
}

double SoundAlignment::level(std::span<const float> samples) {
    double energy = 0;
    for (float sample : samples)
        energy += double(sample) * sample;
    return samples.empty() ? 0 : std::sqrt(energy / static_cast<double>(samples.size()));
}

}  // namespace veltrin
