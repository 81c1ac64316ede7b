#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "VeltrinCore/sound/Fourier.h"
#include "VeltrinCore/sound/SoundAlignment.h"
#include "WhiteNoise.h"

namespace veltrin {
namespace {

using Verdict = SoundAlignment::Verdict;

constexpr std::int64_t radius = 2000;    // samples
constexpr std::int64_t tolerance = 170;  // a frame of sound at 8 kHz, about 21 ms
constexpr std::size_t stretch = 4000;    // half a second

std::vector<float> tone(std::size_t count, double cycles) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * cycles * double(i)));
    return samples;
}

// The source's sound around a stretch and the copy's stretch from `late` samples before it:
// a copy that plays the source's sound that much late.
struct Pair {
    std::vector<float> source;
    std::vector<float> copy;
};
Pair played(const std::vector<float>& sound, std::int64_t late) {
    const auto begin = sound.begin() + radius;
    return {sound, std::vector<float>(begin - late, begin - late + stretch)};
}

TEST(SoundAlignment, TellsWhereACopysSoundMatchesItsSourcesBest) {
    const auto heard = testing::whiteNoise(stretch + 2 * radius, 7);
    auto silence = std::vector<float>(stretch + 2 * radius);
    auto halfLevel = played(heard, 0);
    for (auto& sample : halfLevel.copy)
        sample /= 2;
    auto endingEarly = heard;  // the sound ends 10 samples into the stretch
    std::fill(endingEarly.begin() + radius + 10, endingEarly.end(), 0.0f);
    auto endingLater = endingEarly;  // and the copy's 30 samples in
    std::fill(endingLater.begin() + radius + 10, endingLater.begin() + radius + 30, 0.1f);
    // A faint tail of the source's sound, too faint to compare, to 400 samples into the stretch,
    // and the copy's louder one to within the tolerance of its end, or well beyond it.
    auto fadingOut = endingEarly;
    std::fill(fadingOut.begin() + radius + 10, fadingOut.begin() + radius + 400, 0.004f);
    auto tailTo = [&](std::int64_t end) {
        std::vector<float> copy(stretch);
        std::copy(endingEarly.begin() + radius, endingEarly.begin() + radius + 10, copy.begin());
        std::fill(copy.begin() + 10, copy.begin() + end, 0.05f);
        return copy;
    };
    const struct Case {
        const char* name;
        Pair pair;
        Verdict verdict;
        std::optional<std::int64_t> lag;  // where the two match best; nothing: no match sought
    } cases[] = {
        {"the same sound", played(heard, 0), Verdict::inStep, 0},
        {"at half the level", halfLevel, Verdict::inStep, 0},
        {"10 ms late", played(heard, 80), Verdict::inStep, 80},
        {"10 ms early", played(heard, -80), Verdict::inStep, -80},
        {"30 ms late", played(heard, 240), Verdict::shifted, 240},
        {"0.2 s early", played(heard, -1600), Verdict::shifted, -1600},
        {"other sound", {heard, testing::whiteNoise(stretch, 8)}, Verdict::unlike, {}},
        {"silence for sound", {heard, std::vector<float>(stretch)}, Verdict::missing, {}},
        {"sound for silence", {silence, testing::whiteNoise(stretch, 7)}, Verdict::added, {}},
        {"both silent", {silence, std::vector<float>(stretch)}, Verdict::inStep, {}},
        {"a sound's end played within the tolerance",
         {endingEarly,
          std::vector<float>(endingLater.begin() + radius, endingLater.begin() + radius + stretch)},
         Verdict::inStep,
         {}},
        {"a faint end played louder within the tolerance",
         {fadingOut, tailTo(400 + tolerance)},
         Verdict::inStep,
         {}},
        {"a faint end played on beyond the tolerance",
         {fadingOut, tailTo(800)},
         Verdict::added,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = SoundAlignment::measure(c.pair.source, c.pair.copy, tolerance);
        EXPECT_EQ(found.verdict, c.verdict);
        if (c.lag) {
            EXPECT_EQ(found.lag, *c.lag);
            EXPECT_GT(found.likeness, 0.99);
        }
    }
}

// A steady tone matches itself a period away: that is no shift, however far it was moved.
TEST(SoundAlignment, ASteadyToneIsInStepAtEveryPeriod) {
    const auto steady = tone(stretch + 2 * radius, 440.0 / 8000);
    for (std::int64_t late : {0, 900, -1999}) {
        SCOPED_TRACE(late);
        const auto found = SoundAlignment::measure(steady, played(steady, late).copy, tolerance);
        EXPECT_EQ(found.verdict, Verdict::inStep);
        // Where it matches nearest in step: within half a period of where it is played.
        const auto period = 8000.0 / 440;
        const auto off = std::remainder(double(late), period);
        EXPECT_LE(std::abs(double(found.lag) - off), period / 2);
    }
    const auto other = tone(stretch, 620.0 / 8000);
    EXPECT_EQ(SoundAlignment::measure(steady, other, tolerance).verdict, Verdict::unlike);
    // Inverted, it matches as well half a period away: it is taken inverted where it plays, so
    // that where the tone ends or changes the two still agree.
    auto inverted = played(steady, 0).copy;
    for (auto& sample : inverted)
        sample = -sample;
    const auto found = SoundAlignment::measure(steady, inverted, tolerance);
    EXPECT_TRUE(found.inverted);
    EXPECT_EQ(found.lag, 0);
}

// Each size against the transform's definition, sizes taken in turn and again, both ways.
TEST(Fourier, TransformsAsItsDefinitionSaysAtEverySize) {
    for (const std::size_t size : {1u, 2u, 64u, 8u, 1024u, 64u}) {
        std::vector<std::complex<double>> values(size);
        for (std::size_t i = 0; i < size; ++i)
            values[i] = {std::sin(0.37 * double(i * i)), std::cos(1.3 * double(i)) - 0.2};
        for (const bool inverse : {false, true}) {
            auto transformed = values;
            Fourier::transform(transformed, inverse);
            const double sign = inverse ? 1 : -1;
            for (std::size_t k = 0; k < size; k += 1 + size / 16) {
                std::complex<double> expected;
                for (std::size_t i = 0; i < size; ++i)
                    expected +=
                        values[i] * std::polar(1.0, sign * 2 * std::numbers::pi *
                                                        double(i * k % size) / double(size));
                if (inverse)
                    expected /= double(size);
                EXPECT_NEAR(std::abs(transformed[k] - expected), 0, 1e-9) << size << " " << k;
            }
        }
    }
}

TEST(Fourier, TransformsAndTransformsBack) {
    std::vector<std::complex<double>> values{1, 2, 3, 4, 0, -1, 0.5, 7};
    const auto original = values;
    Fourier::transform(values);
    // The first value is the sum; the transform of a real sequence mirrors itself.
    EXPECT_NEAR(values[0].real(), 16.5, 1e-12);
    EXPECT_NEAR(std::abs(values[3] - std::conj(values[5])), 0, 1e-12);
    Fourier::transform(values, true);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(std::abs(values[i] - original[i]), 0, 1e-12);
    EXPECT_EQ(Fourier::sizeFor(0), 1u);
    EXPECT_EQ(Fourier::sizeFor(8000), 8192u);
    EXPECT_EQ(Fourier::sizeFor(8192), 8192u);
}

}  // namespace
}  // namespace veltrin
