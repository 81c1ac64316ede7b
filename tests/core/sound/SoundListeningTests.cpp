#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "VeltrinCore/sound/Fourier.h"
#include "VeltrinCore/sound/SoundListening.h"
#include "WhiteNoise.h"

namespace veltrin {
namespace {

using Kind = SoundListening::Difference::Kind;
using Band = SoundListening::Difference::Band;

constexpr int rate = 32000;
constexpr std::size_t half = rate / 2;

// `sound` with samples [from, to) replaced by `by` (from the same place).
std::vector<float> replaced(std::vector<float> sound, std::size_t from, std::size_t to,
                            const std::vector<float>& by) {
    std::copy(by.begin() + from, by.begin() + to, sound.begin() + from);
    return sound;
}

std::vector<float> scaled(std::vector<float> sound, float by, std::size_t from = 0,
                          std::size_t to = half) {
    for (auto at = from; at < to; ++at)
        sound[at] *= by;
    return sound;
}

// `sound` with what lies from `low` to `high` Hz scaled by `gain`.
std::vector<float> filtered(const std::vector<float>& sound, double low, double high, double gain) {
    std::vector<std::complex<double>> values(Fourier::sizeFor(sound.size()));
    std::copy(sound.begin(), sound.end(), values.begin());
    Fourier::transform(values);
    for (std::size_t bin = 0; bin < values.size(); ++bin) {
        const double frequency =
            double(std::min(bin, values.size() - bin)) * rate / double(values.size());
        if (frequency >= low && frequency < high)
            values[bin] *= gain;
    }
    Fourier::transform(values, true);
    std::vector<float> out(sound.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(values[i].real());
    return out;
}

// `sound` with 50 ms from `at` on up to 18 dB louder, rising and falling smoothly.
std::vector<float> withBurst(std::vector<float> sound, std::size_t at) {
    constexpr std::size_t length = rate / 20;
    for (std::size_t i = 0; i < length; ++i)
        sound[at + i] *= static_cast<float>(
            1 + 6.9 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / length)));
    return sound;
}

// What is heard of `copy` against `source` (half a second each, in step), fed as SoundComparison
// feeds them: in two stretches of a quarter second, the source's sound given beyond each (silence
// beyond its ends), each sound's waveform band taken whole.
std::optional<SoundListening::Difference> heard(const std::vector<float>& source,
                                                const std::vector<float>& copy) {
    const auto beside = SoundListening::reach(rate);
    std::vector<float> around(beside + half + beside);
    std::copy(source.begin(), source.end(), around.begin() + static_cast<std::ptrdiff_t>(beside));
    const auto [aroundKept, copyKept] = SoundSpectrum::waveformBand(around, copy, rate);
    SoundListening listening(rate);
    for (std::size_t from : {std::size_t{0}, half / 2}) {
        const SoundListening::Sound ofSource{
            std::span(around).subspan(from, half / 2 + 2 * beside),
            std::span(aroundKept).subspan(from, half / 2 + 2 * beside)};
        const SoundListening::Sound ofCopy{std::span(copy).subspan(from, half / 2),
                                           std::span(copyKept).subspan(from, half / 2)};
        if (auto found = listening.hear(ofSource, ofCopy, static_cast<std::int64_t>(from)))
            return found;
    }
    return listening.finish();
}

// Half a second in step (frames of 10 ms from its start), fed as two stretches of a quarter second
// each, so that what lies across their join is heard whole. Each rule has a case only it finds.
TEST(SoundListening, HearsDropoutsOtherSoundAndLevels) {
    const auto noise = testing::whiteNoise(half, 1);
    // Noise above 3 kHz alone, whose waveform no codec keeps, with a burst up to 18 dB louder at
    // 0.05 s, and the same with its burst at 0.15 s: alike in level over the stretch.
    const auto burstEarly = filtered(withBurst(noise, 1600), 0, 3000, 0);
    const auto burstLate = filtered(withBurst(noise, 4800), 0, 3000, 0);
    const std::vector<float> silence(half);
    const struct Case {
        const char* name;
        const std::vector<float>& source;
        std::vector<float> copy;
        std::optional<Kind> heard;
        Band band = Band::whole;
        std::int64_t at = 0;
        std::int64_t length = 0;
    } cases[] = {
        {"the same", noise, noise, {}},
        {"2 dB quieter", noise, scaled(noise, 0.8f), {}},
        {"20 ms of silence: a codec's edge", noise, replaced(noise, 3000, 3480, silence), {}},
        {"50 ms of silence across the join", noise, replaced(noise, 5280, 6480, silence),
         Kind::silent, Band::whole, 5280, 1200},
        {"0.2 s of other sound", noise, replaced(noise, 2400, 7200, testing::whiteNoise(half, 2)),
         Kind::unlike, Band::whole, 2400, 4800},
        {"a burst of treble played late", burstEarly, burstLate, Kind::unlike, Band::whole, 0,
         3200},
        {"noise at -35 dBFS where the source is silent", silence,
         scaled(testing::whiteNoise(half, 3), 0.1f), Kind::added, Band::whole, 0, half / 2},
        {"4 dB quieter", noise, scaled(noise, 0.63f), Kind::quieter, Band::whole, 0, half / 2},
        {"5 dB louder", noise, scaled(noise, 1.78f), Kind::louder, Band::whole, 0, half / 2},
        {"8 dB quieter from 1 to 4 kHz", noise, filtered(noise, 1000, 4000, 0.4), Kind::quieter,
         Band::middle, 0, half / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = heard(c.source, c.copy);
        ASSERT_EQ(found.has_value(), c.heard.has_value());
        if (found) {
            EXPECT_EQ(found->kind, *c.heard);
            EXPECT_EQ(found->band, c.band);
            // Other sound is told in pieces of 0.1 s every 0.05 s.
            EXPECT_NEAR(found->at, c.at, rate / 20);
            EXPECT_NEAR(found->length, c.length, rate / 10);
        }
    }
}

// Each channel is judged against floors of its own: sound too faint to hear in both passes
// whatever it is, while sound a listener hears where the source plays none does not.
TEST(SoundListening, HearsWhatIsAboveTheFloorOnly) {
    const struct Case {
        const char* name;
        float source;  // the level of the source's white noise, and of the copy's other one
        float copy;
        bool heard;
    } cases[] = {
        {"both at -100 dBFS", 1e-5f, 1e-5f, false},
        {"the copy at -100 dBFS over silence", 0, 1e-5f, false},
        {"the copy at -50 dBFS over silence", 0, 0.0032f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = heard(scaled(testing::whiteNoise(half, 1), c.source / 0.17f),
                                 scaled(testing::whiteNoise(half, 2), c.copy / 0.17f));
        EXPECT_EQ(found.has_value(), c.heard);
    }
}

}  // namespace
}  // namespace veltrin
