#include "VeltrinCore/sound/SoundSpectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "VeltrinCore/sound/Fourier.h"

namespace veltrin::SoundSpectrum {

namespace {

// A band is heard above what a louder band of the same moment masks: that band's level less
// `maskedBy`, less `spreadUp` for each band it lies above it and `spreadDown` for each band it
// lies under it (sound masks higher sound far more than lower). Masking outlasts its sound,
// fading by `fading` a frame (about 300 dB a second). Near the usual figures for noise-like
// maskers, and wide enough that what AAC leaves around a loud sound's first moment (the noise
// of its first frame, 40 dB under a loud bass) counts as masked.
constexpr double maskedBy = 14;
constexpr double spreadUp = 6;
constexpr double spreadDown = 25;
constexpr double fading = 3;
// Nothing is heard 50 dB or more under the loudest band of the moment: the noise a codec leaves
// there, 60 dB under a pure tone beside it, goes unheard under the tone.
constexpr double range = 50;
// A full-scale sine (mean square 0.5) played at 90 dB SPL.
constexpr double listeningLevel = 90;
// What plays up to 500 Hz over the bands' top masks the highest band, though not heard itself.
constexpr double topOfMasking = edges[bands] + 500;

double decibels(double energy) {
    return 10 * std::log10(std::max(energy, 1e-20));
}

double energy(double decibels) {
    return std::pow(10, decibels / 10);
}

// The Hann window of `length` samples, none of them zero.
std::vector<double> window(std::size_t length) {
    std::vector<double> weights(length);
    for (std::size_t i = 0; i < length; ++i)
        weights[i] =
            0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i + 1) / double(length + 1));
    return weights;
}

// The band each bin of a transform of `size` falls in, the lowest from `lowest` Hz up and the
// highest up to `highest` Hz; `bands` for none.
std::vector<std::size_t> bandsOfBins(std::size_t size, int rate, double lowest = edges[0],
                                     double highest = edges[bands]) {
    std::vector<std::size_t> bandOf(size / 2 + 1, bands);
    for (std::size_t bin = 0; bin < bandOf.size(); ++bin) {
        const double frequency = double(bin) * rate / double(size);
        const auto above = std::upper_bound(edges.begin(), edges.end(), frequency);
        if (above != edges.begin() && above != edges.end())
            bandOf[bin] = static_cast<std::size_t>(above - edges.begin()) - 1;
        else if (frequency >= lowest && frequency < edges[0])
            bandOf[bin] = 0;
        else if (frequency >= edges[bands] && frequency < highest)
            bandOf[bin] = bands - 1;
    }
    return bandOf;
}

// Adds |value|² of each bin to its band, each bin but the first and last standing for its
// mirror image too, and the cross-spectrum of the two to theirs.
void addBins(const std::vector<std::complex<double>>& both, const std::vector<std::size_t>& bandOf,
             double scale, Energies& first, Energies& second,
             std::array<std::complex<double>, bands>& cross) {
    const std::size_t size = both.size();
    for (std::size_t bin = 0; bin < bandOf.size(); ++bin) {
        if (bandOf[bin] == bands)
            continue;
        const auto mirrored = std::conj(both[(size - bin) % size]);
        const auto ofFirst = (both[bin] + mirrored) / 2.0;
        const auto ofSecond = (both[bin] - mirrored) * std::complex<double>(0, -0.5);
        const double twice = bin == 0 || bin == size / 2 ? 1 : 2;
        first[bandOf[bin]] += twice * std::norm(ofFirst) * scale;
        second[bandOf[bin]] += twice * std::norm(ofSecond) * scale;
        cross[bandOf[bin]] += twice * ofSecond * std::conj(ofFirst) * scale;
    }
}

// The threshold of hearing in quiet at `frequency` Hz, in dB SPL (Terhardt's approximation).
double thresholdOfHearing(double frequency) {
    const double kHz = frequency / 1000;
    return 3.64 * std::pow(kHz, -0.8) - 6.5 * std::exp(-0.6 * (kHz - 3.3) * (kHz - 3.3)) +
           1e-3 * std::pow(kHz, 4);
}

// The gain of what is heard at `frequency`: nothing of DC and the swell under 20 Hz, nor of what
// lies above the bands.
double heardGain(double frequency) {
    constexpr double lowest = 20, low = 30, highest = edges[bands] + 500;
    return std::clamp(std::min((frequency - lowest) / (low - lowest),
                               (highest - frequency) / (highest - edges[bands])),
                      0.0, 1.0);
}

// The gain of what masks at `frequency`: nothing of DC and the swell under 15 Hz, all from 20 Hz
// to the bands' top.
double maskingGain(double frequency) {
    constexpr double lowest = 15, low = 20, highest = topOfMasking;
    return std::clamp(std::min((frequency - lowest) / (low - lowest),
                               (highest - frequency) / (highest - edges[bands])),
                      0.0, 1.0);
}

// How much a listener hears of the sound at `frequency`, as a gain: where the threshold of
// hearing lies over that of 100 Hz, the least of the lowest band's, the sound there is weighed
// down by as much (a 20 Hz tone at a normal listening level, about at its threshold, by 60 dB),
// smoothly, so that it rings into no moment where none played.
double hearingGain(double frequency) {
    static const double least = thresholdOfHearing(edges[1]);
    return std::pow(10, -std::max(thresholdOfHearing(frequency) - least, 0.0) / 20);
}

// The gain of the band whose waveform is kept at `frequency`, weighed as a listener hears it: its
// waveform tells where a copy plays its source's sound only as far as that is heard.
double keptGain(double frequency) {
    constexpr double lowest = 20, high = 2000, highest = 2500;
    if (frequency <= lowest || frequency >= highest)
        return 0;
    const double heard = hearingGain(frequency);
    return frequency > high ? heard * (highest - frequency) / (highest - high) : heard;
}

// The gain `gain` gives each bin up to the middle of a transform of `size` at `rate`, kept for
// the next stretch of the same size: the threshold of hearing is costly to weigh bin by bin.
const std::vector<double>& gainsOf(double (*gain)(double), std::size_t size, int rate) {
    struct Kept {
        double (*gain)(double) = nullptr;
        std::size_t size = 0;
        int rate = 0;
        std::vector<double> gains;
    };
    constexpr std::size_t filters = 3;
    thread_local std::array<Kept, filters> kept;
    auto* slot =
        std::find_if(kept.begin(), kept.end(), [&](const Kept& one) { return one.gain == gain; });
    if (slot == kept.end())
        slot = std::find_if(kept.begin(), kept.end(),
                            [](const Kept& one) { return one.gain == nullptr; });
    if (slot->size != size || slot->rate != rate || slot->gain != gain) {
        *slot = {gain, size, rate, std::vector<double>(size / 2 + 1)};
        for (std::size_t bin = 0; bin < slot->gains.size(); ++bin)
            slot->gains[bin] = gain(double(bin) * rate / double(size));
    }
    return slot->gains;
}

}  // namespace

std::size_t frameLength(int rate) {
    return static_cast<std::size_t>(rate) * 3 / 125;
}

std::size_t frameStep(int rate) {
    return static_cast<std::size_t>(rate) / 100;
}

std::size_t frameCount(std::size_t count, int rate) {
    const auto length = frameLength(rate);
    return count <= length ? 1 : (count - length) / frameStep(rate) + 1;
}

namespace {

Frames energiesFrom(std::span<const float> first, std::span<const float> second, int rate,
                    double lowest, double highest) {
    const auto length = frameLength(rate);
    const auto size = Fourier::sizeFor(length);
    const auto weights = window(length);
    double weight = 0;
    for (double w : weights)
        weight += w * w;
    // Parseval: the frame's mean square, windowed and made up for the window's weight.
    const double scale = 1 / (double(size) * weight);
    const auto bandOf = bandsOfBins(size, rate, lowest, highest);
    const auto count = frameCount(first.size(), rate);
    Frames found{std::vector<Energies>(count), std::vector<Energies>(count),
                 std::vector<Energies>(count)};
    std::vector<std::complex<double>> both(size);
    for (std::size_t frame = 0; frame < count; ++frame) {
        const auto at = frame * frameStep(rate);
        std::fill(both.begin(), both.end(), std::complex<double>());
        for (std::size_t i = 0; i < length && at + i < first.size(); ++i)
            both[i] = {first[at + i] * weights[i], second[at + i] * weights[i]};
        Fourier::transform(both);
        std::array<std::complex<double>, bands> cross{};
        addBins(both, bandOf, scale, found.first[frame], found.second[frame], cross);
        for (std::size_t band = 0; band < bands; ++band)
            found.shared[frame][band] = std::abs(cross[band]);
    }
    return found;
}

}  // namespace

Frames energies(std::span<const float> first, std::span<const float> second, int rate) {
    return energiesFrom(first, second, rate, edges[0], edges[bands]);
}

std::vector<Energies> maskers(std::span<const float> masking, int rate) {
    return maskers(masking, masking, rate).first;
}

Frames maskers(std::span<const float> first, std::span<const float> second, int rate) {
    constexpr double lowest = 20;
    return energiesFrom(first, second, rate, lowest, topOfMasking);
}

const Energies& quietest() {
    static const Energies floors = [] {
        Energies found;
        for (std::size_t band = 0; band < bands; ++band) {
            double least = 1000;
            constexpr int steps = 32;
            for (int step = 0; step <= steps; ++step)
                least = std::min(
                    least, thresholdOfHearing(edges[band] * std::pow(edges[band + 1] / edges[band],
                                                                     double(step) / steps)));
            found[band] = 0.5 * energy(least - listeningLevel);
        }
        return found;
    }();
    return floors;
}

std::vector<Energies> heardAbove(const std::vector<Energies>& energies,
                                 const std::vector<Energies>& maskers) {
    const auto& floor = quietest();
    std::vector<Energies> heard(energies.size());
    Energies before;
    before.fill(-1000);
    for (std::size_t frame = 0; frame < energies.size(); ++frame) {
        Energies levels;
        double loudest = -1000;
        for (std::size_t band = 0; band < bands; ++band) {
            levels[band] = decibels(maskers[frame][band]);
            loudest = std::max(loudest, decibels(energies[frame][band]));
        }
        for (std::size_t band = 0; band < bands; ++band) {
            double masked = std::max(before[band] - fading, loudest - range);
            for (std::size_t by = 0; by < bands; ++by) {
                const double apart = double(band) - double(by);
                masked =
                    std::max(masked, levels[by] - maskedBy -
                                         (apart >= 0 ? spreadUp * apart : -spreadDown * apart));
            }
            before[band] = masked;
            heard[frame][band] = std::max(energy(masked), floor[band]);
        }
    }
    return heard;
}

Parts split(std::span<const float> first, std::span<const float> second, int rate) {
    const auto size = Fourier::sizeFor(std::max(first.size(), second.size()));
    std::vector<std::complex<double>> both(size);
    for (std::size_t i = 0; i < first.size(); ++i)
        both[i].real(first[i]);
    for (std::size_t i = 0; i < second.size(); ++i)
        both[i].imag(second[i]);
    Fourier::transform(both);
    // A gain the same for each bin and its mirror image filters both at once.
    const auto filtered = [&](double (*gain)(double)) {
        auto values = both;
        const auto& gains = gainsOf(gain, size, rate);
        for (std::size_t bin = 0; bin < size; ++bin)
            values[bin] *= gains[std::min(bin, size - bin)];
        Fourier::transform(values, true);
        std::pair<std::vector<float>, std::vector<float>> parts{std::vector<float>(first.size()),
                                                                std::vector<float>(second.size())};
        for (std::size_t i = 0; i < first.size(); ++i)
            parts.first[i] = static_cast<float>(values[i].real());
        for (std::size_t i = 0; i < second.size(); ++i)
            parts.second[i] = static_cast<float>(values[i].imag());
        return parts;
    };
    return {filtered(heardGain), filtered(keptGain), filtered(maskingGain)};
}

}  // namespace veltrin::SoundSpectrum
