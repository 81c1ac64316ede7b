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

constexpr int rate = 32000;
constexpr std::size_t half = rate / 2;
constexpr std::int64_t smear = 683;  // a frame of AAC at 48 kHz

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

// `count` samples of a tone of `frequency` Hz at `amplitude`.
std::vector<float> tone(double frequency, double amplitude, std::size_t count = half) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    return samples;
}

// `sound` with `added` (from its start) added to it from `at` on.
std::vector<float> plus(std::vector<float> sound, const std::vector<float>& added,
                        std::size_t at = 0) {
    for (std::size_t i = 0; i < added.size() && at + i < sound.size(); ++i)
        sound[at + i] += added[i];
    return sound;
}

// What was heard amiss, and the figures of each rule.
struct Listened {
    std::optional<SoundListening::Difference> found;
    SoundListening::Figures figures;
};

// What is heard of `copy` against `source` (in step, the same length, whole stretches), fed as
// SoundComparison feeds them: in stretches of `quarter` samples (a quarter second unless told),
// each given with the sound beyond it (silence beyond the ends), what is heard of each sound and
// its waveform band taken whole, the joins `joins` in the stretches they lie in; then the whole
// sound.
Listened listened(const std::vector<float>& source, const std::vector<float>& copy,
                  const std::vector<std::int64_t>& joins = {}, std::size_t quarter = rate / 4) {
    const auto beside = SoundListening::margin(rate);
    std::vector<float> aroundSource(beside + source.size() + beside),
        aroundCopy(aroundSource.size());
    std::copy(source.begin(), source.end(),
              aroundSource.begin() + static_cast<std::ptrdiff_t>(beside));
    std::copy(copy.begin(), copy.end(), aroundCopy.begin() + static_cast<std::ptrdiff_t>(beside));
    const auto parts = SoundSpectrum::split(aroundSource, aroundCopy, rate);
    SoundListening listening(rate, smear);
    for (std::size_t from = 0; from < source.size(); from += quarter) {
        const auto wide = [&](const std::vector<float>& samples) {
            return std::span(samples).subspan(from, quarter + 2 * beside);
        };
        std::vector<std::int64_t> within;
        for (auto join : joins)
            if (join >= static_cast<std::int64_t>(from) &&
                join <= static_cast<std::int64_t>(from + quarter))
                within.push_back(join);
        if (auto found = listening.hear({wide(parts.heard.first), wide(parts.kept.first)},
                                        {wide(parts.heard.second), wide(parts.kept.second)},
                                        static_cast<std::int64_t>(from), within))
            return {found, listening.figures()};
    }
    if (auto dropout = listening.finish())
        return {dropout, listening.figures()};
    auto whole = listening.heardWhole();
    return {whole, listening.figures()};
}

std::optional<SoundListening::Difference> heard(const std::vector<float>& source,
                                                const std::vector<float>& copy,
                                                const std::vector<std::int64_t>& joins = {},
                                                std::size_t quarter = rate / 4) {
    return listened(source, copy, joins, quarter).found;
}

// Half a second in step (a second for the bands' levels), fed as stretches of a quarter second,
// so that what lies across their join is heard whole. Each rule has a case only it finds; sound a
// codec leaves out on purpose or smears at a join, and sound masked by the source's, pass.
TEST(SoundListening, HearsDropoutsOtherSoundAndLevels) {
    const auto noise = testing::whiteNoise(half, 1);
    const auto second = testing::whiteNoise(2 * half, 4);
    // Noise above 3 kHz alone, whose waveform no codec keeps, with a burst up to 18 dB louder at
    // 0.05 s, and the same with its burst at 0.15 s: alike in level over the stretch.
    const auto burstEarly = filtered(withBurst(noise, 1600), 0, 3000, 0);
    const auto burstLate = filtered(withBurst(noise, 4800), 0, 3000, 0);
    const std::vector<float> silence(half);
    // A tone of 3 kHz and one of 500 Hz after it, joined at 0.25 s; and the first played on
    // for 30 ms past the join, as AAC smears it, or 60 ms.
    const auto high = tone(3000, 0.3);
    const auto joined =
        plus(replaced(high, half / 2, half, silence), tone(500, 0.3, half / 2), half / 2);
    const auto smeared = replaced(joined, half / 2, half / 2 + 960, plus(joined, high));
    const auto smearedLong = replaced(joined, half / 2, half / 2 + 1920, plus(joined, high));
    // Noise for 0.125 s at each end, over a DC offset that the copy's codec leaves out.
    auto ends = noise;
    std::fill(ends.begin() + 4000, ends.begin() + 12000, 0.0f);
    const auto offset = plus(ends, std::vector<float>(half, 0.05f));
    // Noise above 3 kHz out of silence from 0.2 s on (a hiss), and the same with noise under
    // 1 kHz at -38 dBFS for 35 ms: from 10 ms before its start, as a codec smears its noise over
    // the window that holds a sound's start, or 80 ms after it.
    const auto hiss = replaced(silence, 6400, half, filtered(noise, 0, 3000, 0));
    const auto rumble = scaled(filtered(testing::whiteNoise(half, 7), 1000, rate, 0), 0.3f);
    const auto rumbleAt = [&](std::size_t from) {
        return plus(hiss, replaced(silence, from, from + 1120, rumble));
    };
    // A quiet tone from the timeline's start, and the same 2 dB louder with noise beside it that
    // its codec smears over the two frames after its start.
    const auto quiet = tone(1250, 0.03);
    const auto louder =
        plus(scaled(quiet, 1.26f),
             replaced(silence, 320, 1280, scaled(filtered(noise, 0, 600, 0), 0.1f)));
    const struct Case {
        const char* name;
        const std::vector<float>& source;
        std::vector<float> copy;
        std::optional<Kind> heard;
        std::pair<double, double> band{};  // Hz, where the bands it names lie; none: all
        std::int64_t at = 0;
        std::int64_t length = 0;
        std::vector<std::int64_t> joins{};
    } cases[] = {
        {"the same", noise, noise, {}},
        {"0.5 dB quieter", noise, scaled(noise, 0.944f), {}},
        {"20 ms of silence: a codec's edge", noise, replaced(noise, 3000, 3480, silence), {}},
        {"a tone's codec noise above 4 kHz, 44 dB under it",
         tone(523, 0.5),
         plus(tone(523, 0.5), scaled(filtered(testing::whiteNoise(half, 5), 0, 4000, 0), 0.015f)),
         {}},
        {"a tone smeared 30 ms past a join", joined, smeared, {}, {}, 0, 0, {half / 2}},
        {"a DC offset left out", offset, ends, {}},
        {"a codec's noise under a hiss's start", hiss, rumbleAt(6080), {}},
        {"a tone above what the copy's codec keeps left out", tone(15800, 0.3), silence, {}},
        {"50 ms of silence across the join",
         noise,
         replaced(noise, 5280, 6480, silence),
         Kind::silent,
         {},
         5280,
         1200},
        {"0.2 s of other sound",
         noise,
         replaced(noise, 2400, 7200, testing::whiteNoise(half, 2)),
         Kind::unlike,
         {},
         2400,
         4800},
        {"a burst of treble played late", burstEarly, burstLate, Kind::unlike, {}, 0, 3200},
        {"a tone smeared 60 ms past a join",
         joined,
         smearedLong,
         Kind::unlike,
         {},
         8000,
         1600,
         {half / 2}},
        {"the same noise 80 ms into the hiss", hiss, rumbleAt(8960), Kind::unlike, {}, 8800, 3200},
        {"2 dB louder, its start smeared", quiet, louder, Kind::louder, {}, 0, half},
        {"noise at -35 dBFS where the source is silent",
         silence,
         scaled(testing::whiteNoise(half, 3), 0.1f),
         Kind::added,
         {},
         0,
         half / 2},
        {"2 dB quieter, the whole sound", noise, scaled(noise, 0.8f), Kind::quieter, {}, 0, half},
        {"4 dB quieter", noise, scaled(noise, 0.63f), Kind::quieter, {}, 0, half / 2},
        {"5 dB louder", noise, scaled(noise, 1.78f), Kind::louder, {}, 0, half / 2},
        {"8 dB quieter from 1 to 4 kHz for a second",
         second,
         filtered(second, 1000, 4000, 0.4),
         Kind::quieter,
         {1000, 4000},
         0,
         2 * half},
        {"4 dB louder from 200 to 800 Hz for a second",
         second,
         filtered(second, 200, 800, 1.585),
         Kind::louder,
         {200, 800},
         0,
         2 * half},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = heard(c.source, c.copy, c.joins);
        ASSERT_EQ(found.has_value(), c.heard.has_value());
        if (found) {
            EXPECT_EQ(found->kind, *c.heard);
            if (c.band.second == 0) {
                EXPECT_EQ(found->highest, 0);
            } else {
                EXPECT_GE(found->lowest, c.band.first);
                EXPECT_LE(found->highest, c.band.second);
            }
            // Other sound is told in pieces of 0.1 s every 0.05 s.
            EXPECT_NEAR(found->at, c.at, rate / 20);
            EXPECT_NEAR(found->length, c.length, rate / 10);
        }
    }
}

// `sound` played `by` samples late.
std::vector<float> late(const std::vector<float>& sound, std::size_t by) {
    std::vector<float> later(sound.size());
    std::copy(sound.begin(), sound.end() - static_cast<std::ptrdiff_t>(by),
              later.begin() + static_cast<std::ptrdiff_t>(by));
    return later;
}

// Stretches of half a second, as SoundComparison takes them, tile a second of changed bands
// across two of their seconds: a listener hears it however it lies, but not the same sound a
// little late.
TEST(SoundListening, HearsABandChangedForASecondWhereverItLies) {
    constexpr std::size_t second = rate, stretch = rate / 2;
    const auto noise = testing::whiteNoise(3 * second, 6);
    // Whose waveform no codec keeps, so heard where it was placed before.
    const auto treble = filtered(noise, 0, 3000, 0);
    const auto lower = [&](std::size_t from) {
        return replaced(noise, from, from + second, filtered(noise, 1000, 4000, 0.631));
    };
    const struct Case {
        const char* name;
        const std::vector<float>& source;
        std::vector<float> copy;
        bool heard;
        std::int64_t at = 0;
    } cases[] = {
        {"4 dB quieter from 1 to 4 kHz from 0.75 s", noise, lower(3 * second / 4), true, 24000},
        {"4 dB quieter from 1 to 4 kHz from 1.3 s", noise, lower(13 * second / 10), true, 41600},
        {"noise above 3 kHz 20 ms late", treble, late(treble, rate / 50), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = heard(c.source, c.copy, {}, stretch);
        ASSERT_EQ(found.has_value(), c.heard);
        if (found) {
            EXPECT_EQ(found->kind, Kind::quieter);
            EXPECT_GE(found->lowest, 1000);
            EXPECT_LE(found->highest, 4000);
            EXPECT_NEAR(found->at, c.at, rate / 10);
        }
    }
}

// `count` samples of impulses of one to three samples, `perSecond` a second at random times and
// levels, the same for the same `seed`.
std::vector<float> impulses(std::size_t count, std::size_t perSecond, std::uint32_t seed) {
    const auto random = testing::whiteNoise(3 * count / rate * perSecond, seed);
    std::vector<float> samples(count);
    for (std::size_t i = 0; i + 2 < random.size(); i += 3) {
        const auto at = static_cast<std::size_t>((random[i] + 0.3f) / 0.6f * float(count - 3));
        const auto length = 1 + static_cast<std::size_t>((random[i + 1] + 0.3f) / 0.6f * 2.99f);
        std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(at), length, 3 * random[i + 2]);
    }
    return samples;
}

// A band changed for a second is heard against the sound around it, where the sound's bands
// play too seldom in any second to be judged there (impulses) or where the copy's codec plays
// them a little louder all along (noise as AAC, which fills its treble with noise of its own):
// their change from the copy's other seconds tells. Not so the same sound a codec plays a little
// louder throughout.
TEST(SoundListening, HearsABandChangedForASecondAgainstTheRest) {
    constexpr std::size_t second = rate, stretch = rate / 2;
    const auto noise = testing::whiteNoise(6 * second, 7);
    const auto sparse = impulses(6 * second, 3, 8);
    // As a codec plays it: its treble 1 dB louder.
    const auto coded = filtered(noise, 4000, 16000, 1.12);
    const auto changed = [](const std::vector<float>& sound, double gain) {
        return replaced(sound, 2 * second, 3 * second, filtered(sound, 4000, 16000, gain));
    };
    // As a codec whose rate control settles over its first twelve seconds plays it: its treble
    // 1.2 dB under the source's at first, rising a quarter of a dB a second to 1.8 dB over it.
    const auto longNoise = testing::whiteNoise(30 * second, 9);
    auto settling = longNoise;
    for (std::size_t at = 0; at < 30; ++at)
        settling = replaced(settling, at * second, (at + 1) * second,
                            filtered(longNoise, 4000, 16000,
                                     std::pow(10, (std::min<double>(at, 12) / 4 - 1.2) / 20)));
    const struct Case {
        const char* name;
        const std::vector<float>& source;
        std::vector<float> copy;
        std::optional<Kind> heard;
        std::pair<double, double> band{};
    } cases[] = {
        {"noise as a codec plays it", noise, coded, {}},
        {"noise as a codec settling over twelve seconds plays it", longNoise, settling, {}},
        {"impulses as they are", sparse, sparse, {}},
        {"noise as a codec plays it, its treble 3 dB quieter for a second",
         noise,
         changed(coded, 0.71),
         Kind::quieter,
         {4000, 15000}},
        {"impulses 4 dB quieter from 1 to 4 kHz for a second",
         sparse,
         replaced(sparse, 2 * second, 3 * second, filtered(sparse, 1000, 4000, 0.631)),
         Kind::quieter,
         {1000, 4000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = heard(c.source, c.copy, {}, stretch);
        ASSERT_EQ(found.has_value(), c.heard.has_value());
        if (found) {
            EXPECT_EQ(found->kind, *c.heard);
            EXPECT_GE(found->lowest, c.band.first);
            EXPECT_LE(found->highest, c.band.second);
            EXPECT_NEAR(found->at, 2 * second, rate / 10);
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

// `sound` as a codec whose rate control settles after `settling` samples plays it: its own noise
// beside the source's sound (another draw of white noise), 0.3 dB over it before and 1.3 dB
// after, as FFmpeg's AAC encoder plays broadband noise; `gain` of the source's sound.
std::vector<float> asSettlingCodecPlays(const std::vector<float>& sound, std::size_t settling,
                                        float gain = 1) {
    auto played = scaled(sound, gain, 0, sound.size());
    const auto noise = testing::whiteNoise(sound.size(), 11);
    for (std::size_t at = 0; at < sound.size(); ++at)
        played[at] += (at < settling ? 0.27f : 0.59f) * noise[at];
    return played;
}

// A whole sound's level is that of its sound, whatever its length: a codec that plays noise
// louder once its rate control has settled, by noise of its own beside the source's sound, does
// not read louder the longer the sound; a copy whose own sound is louder does.
TEST(SoundListening, ReadsTheWholeLevelOfASoundNotOfItsLength) {
    constexpr std::size_t second = rate, stretch = rate / 2;
    const auto settled = 4 * second;
    const auto eight = testing::whiteNoise(8 * second, 12);
    const auto thirtyTwo = testing::whiteNoise(32 * second, 12);
    const auto ofEight = listened(eight, asSettlingCodecPlays(eight, settled), {}, stretch);
    const auto ofThirtyTwo =
        listened(thirtyTwo, asSettlingCodecPlays(thirtyTwo, settled), {}, stretch);
    EXPECT_FALSE(ofEight.found);
    EXPECT_FALSE(ofThirtyTwo.found);
    EXPECT_NEAR(ofEight.figures.wholeLevelDecibels, ofThirtyTwo.figures.wholeLevelDecibels, 0.2);
    const auto louder =
        listened(thirtyTwo, asSettlingCodecPlays(thirtyTwo, settled, 1.26f), {}, stretch).found;
    ASSERT_TRUE(louder);
    EXPECT_EQ(louder->kind, Kind::louder);
}

// A whole sound turned down is heard so however much noise a codec plays beside it, which the
// source's sound masks: white noise turned 2 dB down and then encoded plays about as much energy
// as its source, the codec's noise making up for what was taken.
TEST(SoundListening, HearsAWholeSoundTurnedDownUnderACodecsNoise) {
    constexpr std::size_t second = rate, stretch = rate / 2;
    const auto noise = testing::whiteNoise(32 * second, 12);
    const auto faithful = listened(noise, asSettlingCodecPlays(noise, 4 * second), {}, stretch);
    EXPECT_FALSE(faithful.found);
    const auto down = listened(noise, asSettlingCodecPlays(noise, 4 * second, 0.79f), {}, stretch);
    ASSERT_TRUE(down.found);
    EXPECT_EQ(down.found->kind, Kind::quieter);
    EXPECT_EQ(down.found->length, static_cast<std::int64_t>(noise.size()));
}

}  // namespace
}  // namespace veltrin
