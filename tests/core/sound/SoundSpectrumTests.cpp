#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "VeltrinCore/sound/SoundSpectrum.h"

namespace veltrin {
namespace {

constexpr int rate = 32000;

std::vector<float> tone(double frequency, double amplitude, std::size_t count = rate / 10) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    return samples;
}

double decibels(double energy) {
    return 10 * std::log10(energy);
}

// A tone's energy lands in its own band, at its mean square, in every frame.
TEST(SoundSpectrum, PutsEachTonesEnergyInItsBand) {
    const struct Case {
        double frequency;
        std::size_t band;
    } cases[] = {{150, 1}, {450, 4}, {1100, 8}, {3300, 15}, {10000, 22}, {15000, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        const auto sound = tone(c.frequency, 1);
        const auto [energies, silent] =
            SoundSpectrum::energies(sound, std::vector<float>(sound.size()), rate);
        ASSERT_EQ(energies.size(), SoundSpectrum::frameCount(sound.size(), rate));
        for (const auto& frame : energies) {
            EXPECT_NEAR(decibels(frame[c.band]), decibels(0.5), 1);
            double rest = 0;
            for (std::size_t band = 0; band < SoundSpectrum::bands; ++band)
                rest += band == c.band ? 0 : frame[band];
            EXPECT_LT(rest, 0.05 * frame[c.band]);
        }
        for (const auto& frame : silent)
            EXPECT_LT(frame[c.band], 1e-20);
    }
}

// A loud band hides what plays just above it far more than what plays under it, and for a moment
// after it ends; nothing is heard under the floor.
TEST(SoundSpectrum, HearsBandsAboveWhatTheLouderOnesMask) {
    SoundSpectrum::Energies loud{};
    loud[10] = 0.1;  // -10 dB
    const std::vector<SoundSpectrum::Energies> frames{loud, SoundSpectrum::Energies{}};
    const auto heard = SoundSpectrum::heardAbove(frames, 1e-7);
    EXPECT_NEAR(decibels(heard[0][10]), -24, 0.01);
    EXPECT_NEAR(decibels(heard[0][11]), -30, 0.01);
    EXPECT_NEAR(decibels(heard[0][9]), -49, 0.01);
    EXPECT_NEAR(decibels(heard[0][0]), -70, 0.01);
    EXPECT_NEAR(decibels(heard[1][11]), -33, 0.01);
}

}  // namespace
}  // namespace veltrin
