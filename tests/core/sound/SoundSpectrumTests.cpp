#include <gtest/gtest.h>

#include <algorithm>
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
    } cases[] = {{150, 1}, {450, 4}, {1100, 8}, {3300, 15}, {10000, 22}, {14000, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        const auto sound = tone(c.frequency, 1);
        const auto frames = SoundSpectrum::energies(sound, std::vector<float>(sound.size()), rate);
        const auto& energies = frames.first;
        const auto& silent = frames.second;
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
// after it ends; nothing is heard 50 dB under the loudest band heard, nor under the threshold of
// hearing, which is lowest from 1 to 5 kHz and far higher in the lowest and highest bands. A tone
// that only masks (20 Hz, loud, barely heard) hides what lies near it, not all 50 dB under it.
TEST(SoundSpectrum, HearsBandsAboveWhatTheLouderOnesMask) {
    SoundSpectrum::Energies loud{};
    loud[10] = 0.1;  // -10 dB
    const std::vector<SoundSpectrum::Energies> frames{loud, SoundSpectrum::Energies{}};
    const auto heard = SoundSpectrum::heardAbove(frames, frames);
    EXPECT_NEAR(decibels(heard[0][10]), -24, 0.01);
    EXPECT_NEAR(decibels(heard[0][11]), -30, 0.01);
    EXPECT_NEAR(decibels(heard[0][9]), -49, 0.01);
    EXPECT_NEAR(decibels(heard[1][11]), -33, 0.01);
    const auto& quiet = SoundSpectrum::quietest();
    EXPECT_NEAR(decibels(heard[0][0]), -60, 0.01);  // 50 dB under the loudest band
    EXPECT_NEAR(decibels(quiet[0]), -70, 1);        // 40 to 100 Hz
    EXPECT_NEAR(decibels(quiet[15]), -98, 1);       // 3 to 3.5 kHz
    EXPECT_GT(decibels(quiet[23]), -80);            // 12 to 15 kHz

    SoundSpectrum::Energies lowTone{};
    lowTone[0] = 0.1;  // a 20 Hz tone at -10 dB masks in the lowest band
    SoundSpectrum::Energies itsLeftover{};
    itsLeftover[0] = 1e-6;  // what is heard of it, -60 dB
    const auto underTone = SoundSpectrum::heardAbove({itsLeftover}, {lowTone});
    EXPECT_NEAR(decibels(underTone[0][0]), -24, 0.01);
    EXPECT_NEAR(decibels(underTone[0][15]), decibels(quiet[15]), 0.01);
}

// What is heard of a sound leaves out DC and what swells under 20 Hz, however loud, and keeps
// the rest; what a codec keeps the waveform of ends at 2.5 kHz and is weighed as a listener hears
// it, down by as much as the threshold of hearing lies over that of 100 Hz (a 20 Hz tone at a
// normal level is about at its threshold, 60 dB over); what masks is all from 20 Hz up, a 20 Hz
// tone too.
TEST(SoundSpectrum, SplitsWhatIsHeardFromDCAndWhatACodecKeeps) {
    const struct Case {
        double frequency;
        double heard;  // the share of the level left, heard, kept and masking
        double kept;
        double masking;
    } cases[] = {{0, 0, 0, 0},        {5, 0, 0, 0},      {15, 0, 0, 0},
                 {25, 0.5, 0.005, 1}, {40, 1, 0.057, 1}, {60, 1, 0.26, 1},
                 {1000, 1, 1, 1},     {8000, 1, 0, 1},   {15250, 0.5, 0, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        auto sound = tone(c.frequency, 0.5, rate);
        if (c.frequency == 0)
            std::fill(sound.begin(), sound.end(), 0.5f);
        const auto parts = SoundSpectrum::split(sound, sound, rate);
        const auto level = [](const std::vector<float>& samples) {
            double sum = 0;
            // The middle half: the ends of a stretch ring where the sound is cut.
            for (std::size_t i = samples.size() / 4; i < samples.size() * 3 / 4; ++i)
                sum += double(samples[i]) * samples[i];
            return std::sqrt(sum / double(samples.size() / 2));
        };
        const double whole = level(sound);
        EXPECT_NEAR(level(parts.heard.first) / whole, c.heard, 0.05);
        EXPECT_NEAR(level(parts.kept.second) / whole, c.kept, std::max(0.05 * c.kept, 0.002));
        EXPECT_NEAR(level(parts.masking.first) / whole, c.masking, 0.05);
    }
}

// A tone just past the bands' edges, a 20 Hz tone or one of 15.2 kHz, masks as loud as it plays
// in the band beside it, though what is heard of it lies under the threshold there or is none.
TEST(SoundSpectrum, MasksWithTonesJustPastTheBandsEdges) {
    const struct Case {
        double frequency;
        std::size_t band;
    } cases[] = {{20, 0}, {15200, SoundSpectrum::bands - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        const auto sound = tone(c.frequency, 0.5, rate);
        const auto parts = SoundSpectrum::split(sound, sound, rate);
        const auto maskers = SoundSpectrum::maskers(parts.masking.first, rate);
        const auto heard =
            SoundSpectrum::energies(parts.heard.first, parts.heard.second, rate).first;
        const auto middle = maskers.size() / 2;
        EXPECT_GT(decibels(maskers[middle][c.band]), decibels(0.125) - 6);
        EXPECT_LT(decibels(heard[middle][c.band]), decibels(0.125) - 20);
    }
}

}  // namespace
}  // namespace veltrin
