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

// The band each bin of a transform of `size` falls in; `bands` for none.
std::vector<std::size_t> bandsOfBins(std::size_t size, int rate) {
    std::vector<std::size_t> bandOf(size / 2 + 1, bands);
    for (std::size_t bin = 0; bin < bandOf.size(); ++bin) {
        const double frequency = double(bin) * rate / double(size);
        const auto above = std::upper_bound(edges.begin(), edges.end(), frequency);
        if (above != edges.begin() && above != edges.end())
            bandOf[bin] = static_cast<std::size_t>(above - edges.begin()) - 1;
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

// The gain of the band whose waveform is kept at `frequency`.
double keptGain(double frequency) {
    constexpr double lowest = 20, low = 40, high = 2000, highest = 2500;
    if (frequency <= lowest || frequency >= highest)
        return 0;
    if (frequency < low)
        return (frequency - lowest) / (low - lowest);
    if (frequency > high)
        return (highest - frequency) / (highest - high);
    return 1;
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

Frames energies(std::span<const float> first, std::span<const float> second, int rate) {
    const auto length = frameLength(rate);
    const auto size = Fourier::sizeFor(length);
    const auto weights = window(length);
    double weight = 0;
    for (double w : weights)
        weight += w * w;
    // Parseval: the frame's mean square, windowed and made up for the window's weight.
    const double scale = 1 / (double(size) * weight);
    const auto bandOf = bandsOfBins(size, rate);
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

std::vector<Energies> heardAbove(const std::vector<Energies>& energies) {
    const auto& floor = quietest();
    std::vector<Energies> heard(energies.size());
    Energies before;
    before.fill(-1000);
    for (std::size_t frame = 0; frame < energies.size(); ++frame) {
        Energies levels;
        for (std::size_t band = 0; band < bands; ++band)
            levels[band] = decibels(energies[frame][band]);
        const double loudest = *std::max_element(levels.begin(), levels.end());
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
        for (std::size_t bin = 0; bin < size; ++bin)
            values[bin] *= gain(double(std::min(bin, size - bin)) * rate / double(size));
        Fourier::transform(values, true);
        std::pair<std::vector<float>, std::vector<float>> parts{std::vector<float>(first.size()),
                                                                std::vector<float>(second.size())};
        for (std::size_t i = 0; i < first.size(); ++i)
            parts.first[i] = static_cast<float>(values[i].real());
        for (std::size_t i = 0; i < second.size(); ++i)
            parts.second[i] = static_cast<float>(values[i].imag());
        return parts;
    };
    return {filtered(heardGain), filtered(keptGain)};
}

}  // namespace veltrin::SoundSpectrum
