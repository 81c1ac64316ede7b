#include "VeltrinCore/sound/SoundListening.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <vector>

#include "VeltrinCore/sound/SoundAlignment.h"

namespace veltrin {

namespace {

using Difference = SoundListening::Difference;
using SoundSpectrum::Energies;

// The limits below were measured on faithful and wrong copies of music, rain, noise, applause,
// a melody of pure tones, sweeps and stepped tones cut at joins, speech over DC, each compared with
// its source as SoundComparison compares them, and checked on a corpus of 127 sources of every
// kind with their faithful copies (AAC, Opus, stream copies, both channels inverted, 20 ms late)
// and copies made wrong on purpose; each says the worst figure of a faithful copy and the mildest
// of a wrong one.

// The copy is silent in a slot of 10 ms when it plays 20 dB or more under the source's sound a
// listener hears there (sound under 20 Hz and above the bands left out); in a stretch, when
// what it plays in the bands the source is heard in is.
constexpr double silentLevel = 0.1;
constexpr double silentRatio = silentLevel * silentLevel;
// What is heard of a copy rings into a dropout in deep sound 10 dB under the source at most.
constexpr double ringingLevel = 0.3;
// What a codec smears into the first or last 10 ms of a dropout plays 6 dB under the source at
// most (pink noise as AAC: 9 dB under it as the dropout starts, 14 dB as it ends).
constexpr double smearedLevel = 0.5;
// A dropout is heard once it lasts 30 ms; a codec's edges leave faithful copies silent 20 ms at
// most away from joins.
constexpr double shortestDropout = 0.03;
// Faithful copies: the waveform under 2 kHz of every 0.1 s piece follows the source's at 0.71 or
// more (speech at 64 kbit/s; applause 0.78); other sound, or the same played 0.4 s late, at
// under 0.1.
constexpr double leastLikeness = 0.5;
// The waveform under 2 kHz is masked by the rest, and a codec may not keep it, 20 dB under it.
constexpr double maskedWaveform = 0.1;
// How far a piece's waveform may lie from the stretch's alignment: a sample or two of drift
// within a stretch puts high sound out of phase.
constexpr std::int64_t drift = 2;
// Faithful copies: the bands of a 0.1 s piece are, on average, at most 2 dB more (or less) than
// what the other plays within 20 ms of each moment, where they are heard (a melody of pure tones
// as PCM, 1.7 dB). 0.2 s of music played again: 15 dB; music folded to mono, 4.4 dB.
constexpr double otherDecibels = 4;
// Faithful copies: the whole level of a stretch within 1.7 dB (rain encoded twice); a channel
// with 8 to 16 kHz left out, 3.1 dB. Each three neighbouring bands (an octave or less) over a
// second within 2.5 dB (music encoded twice); music 4 dB louder from 200 to 800 Hz, 4.0 dB.
constexpr double wholeDecibels = 3;
// Over the whole sound, a listener hears a track turned up or down by 2 dB: faithful copies'
// whole level within 0.86 dB (applause encoded twice, 20 ms late), each three neighbouring bands
// within 1.9 dB (a 12 kHz tone as AAC); applause 2 dB quieter, 1.43 dB (AAC fills its treble with
// noise), pink noise 2 dB quieter, 1.56 dB; clicks (too few in a second for its rules) 2 dB
// louder, 1.97 dB, and with 8 to 16 kHz left out, 3 dB; a 20 Hz tone 2 dB quieter, by what its
// masking part plays, 1.98 dB (faithful copies of it within 0.1 dB). Over a corpus of 145 sources
// of 6 s to 10 min, long, loud and clipped ones among them: faithful copies within 0.69 dB (white
// noise of 5 min as AAC, inverted); sound of a minute or more turned 2 dB down and then encoded,
// where the encoder has settled, 1.58 dB (applause) to 2.32 dB, white noise of 90 s and 5 min
// 2.09 dB by its own sound under 2 kHz (0.97 and 0.64 dB by energy).
constexpr double wholeSoundDecibels = 1.1;
constexpr double wholeBandDecibels = 3;
constexpr double bandDecibels = 3;
// Where the source plays a band steadily (nine in ten of its seconds, one every 0.05 s, within
// 1 dB of their median level in it, over 40 such seconds at least: noise, applause, rain, tones,
// bursts, a steady part of music), a listener hears the copy's band change against the copy's
// other seconds, whatever its codec adds or takes there all along: faithful copies within 1.5 dB
// of their median offset (white noise as AAC), a movie cut at 170 joins, its bass, over 2 dB;
// applause 4 dB quieter from 4 to 16 kHz for a second as AAC, 3.4 dB (2.9 dB under the source:
// AAC fills the treble with noise of its own, 0.5 dB over the source in the other seconds).
constexpr double steadyBandDecibels = 2.5;
constexpr double steadyLevels = 1;
constexpr std::size_t steadySeconds = 40;
// A listener hears a second change against the whole sound and against the seconds around it,
// within 4 s either side: a codec's rate control settles over its first ten seconds or so, FFmpeg's
// AAC encoder playing noise's treble 1 dB under the source in its first second and 1.7 dB over it
// from the tenth on, a drift no listener hears as a change; and a steady part of music moves its
// bands a little from one stretch to the next.
constexpr std::int64_t nearSeconds = 4;
// The bands of sparse sound are told over a second from 4 slots (impulses, two or three in a
// second, each heard in two or three slots, which a codec keeps whole: faithful copies of clicks
// and impulses within 1 dB; impulses 4 dB quieter from 1 to 4 kHz for a second, 4.1 dB).
constexpr std::size_t leastSecondSlots = 4;
// Seconds are judged one every 0.05 s too, so that a change of a second is heard whole wherever it
// lies.
constexpr std::int64_t secondsApart = 20;
// A band's level is told where it plays within 20 dB of the loudest bands of the last second:
// AAC at the rates copies are made at keeps the level of bands further under the rest only
// roughly (music encoded twice: 3 dB more from 400 Hz to 2 kHz, 23 dB under its bass).
constexpr double levelRange = 20;
// A band's level is told where the source's sound is clearly heard in it, 10 dB over what is
// heard there: a codec leaves its noise a few dB over the least heard in bands that the source
// plays barely above it (two sweeps cut in eight: 5 dB from 100 to 400 Hz, 3 dB over it).
constexpr double clearlyHeard = 10;
// Codecs keep the waveform of sound under 2 kHz.
constexpr double keptUpTo = 2000;
// A level is told over a fifth of a second at least.
constexpr std::size_t leastLevelSlots = 20;
// Sound is told other by the bands it plays in, a third of them at least.
constexpr std::size_t fewestBands = 8;
// Pieces of 0.1 s, one every 0.05 s.
constexpr std::size_t pieceSlots = 10;
double decibels(double ratio) {
    return 10 * std::log10(std::max(ratio, 1e-20));
}

double total(const Energies& energies) {
    double sum = 0;
    for (double energy : energies)
        sum += energy;
    return sum;
}

double energy(std::span<const float> samples) {
    double sum = 0;
    for (float sample : samples)
        sum += double(sample) * sample;
    return sum;
}

double mean(std::span<const float> samples) {
    double sum = 0;
    for (float sample : samples)
        sum += sample;
    return samples.empty() ? 0 : sum / double(samples.size());
}

// The root-mean-square level of `samples` around `offset`.
double levelAround(std::span<const float> samples, double offset) {
    double sum = 0;
    for (float sample : samples)
        sum += (sample - offset) * (sample - offset);
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

double likeness(std::span<const float> source, std::span<const float> copy) {
    double both = 0;
    for (std::size_t i = 0; i < copy.size(); ++i)
        both += double(source[i]) * copy[i];
    const double product = energy(source) * energy(copy);
    return product > 0 ? both / std::sqrt(product) : 0;
}

// The likeness of `copy` (from `at` in the stretch, given from `beside` before it) with `source`,
// given as wide, `shift` samples later in it; none past its ends.
double likenessAt(std::span<const float> source, std::span<const float> copy, std::size_t beside,
                  std::size_t at, std::size_t length, std::int64_t shift) {
    const auto start = static_cast<std::int64_t>(beside + at) + shift;
    if (start < 0 ||
        start + static_cast<std::int64_t>(length) > static_cast<std::int64_t>(source.size()))
        return -1;
    return likeness(source.subspan(static_cast<std::size_t>(start), length),
                    copy.subspan(beside + at, length));
}

// The best likeness of `copy` (from `at` in the stretch, given from `beside` before it) within
// `reach` samples of where the stretch's alignment puts it in `source`, given as wide: the kept
// waveform holds nothing over 2.5 kHz, so every fourth shift finds about where it matches best,
// and the shifts within a sample or two of that, how well.
double bestLikeness(std::span<const float> source, std::span<const float> copy, std::size_t beside,
                    std::size_t at, std::size_t length, std::int64_t reach) {
    constexpr std::int64_t coarse = 4;
    std::int64_t near = 0;
    double best = -1;
    for (auto shift = -reach / coarse * coarse; reach > drift && shift <= reach; shift += coarse) {
        const double alike = likenessAt(source, copy, beside, at, length, shift);
        if (alike > best) {
            best = alike;
            near = shift;
        }
    }
    for (auto shift = near - drift; shift <= near + drift; ++shift)
        best = std::max(best, likenessAt(source, copy, beside, at, length, shift));
    return best;
}

// How far off both `a` and `b` find a band: the nearer of the two where they lie the same way,
// not at all where they do not.
double agreed(double a, double b) {
    if ((a < 0) != (b < 0))
        return 0;
    return std::abs(a) < std::abs(b) ? a : b;
}

// How many dB a copy that plays `copy` of the source's `source`, `shared` of it the source's own
// sound, plays off it as a listener hears it: louder only as far as the source's own sound is,
// not by the noise a codec adds beside it, which the source masks. A codec's rate control
// settles over a minute or more, FFmpeg's AAC encoder then playing broadband noise 1.3 dB louder
// than its source, and the source's own sound in it within 0.4 dB: heard so, a whole sound's
// level is that of its sound, not of its length.
double heardOff(double source, double copy, double shared) {
    const double off = decibels(copy / source);
    return off > 0 ? std::min(off, std::max(2 * decibels(shared / source), 0.0)) : off;
}

// The middle one of `values` (not empty).
double median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// How far nine in ten of `values` (not empty) lie from their median at most.
double spread(const std::vector<double>& values) {
    const double middle = median(values);
    std::vector<double> apart;
    for (double value : values)
        apart.push_back(std::abs(value - middle));
    const auto ninth = apart.begin() + static_cast<std::ptrdiff_t>(apart.size() * 9 / 10);
    std::nth_element(apart.begin(), ninth, apart.end());
    return *ninth;
}

// Where pieces of `pieceSlots` slots start, every half piece, the last ending with the stretch;
// one piece of all slots in a shorter stretch.
std::vector<std::size_t> pieceStarts(std::size_t slots) {
    std::vector<std::size_t> starts{0};
    for (std::size_t at = pieceSlots / 2; at + pieceSlots <= slots; at += pieceSlots / 2)
        starts.push_back(at);
    if (slots > pieceSlots && starts.back() + pieceSlots < slots)
        starts.push_back(slots - pieceSlots);
    return starts;
}

}  // namespace

// The band energies of a stretch, slot by slot: each slot of 10 ms heard in the frame centred on
// it, the source's and the copy's, and `beside` slots more on each side; the least energy heard in
// each band of each slot, beside the source's sound there; and which slots lie within a frame of
// the copy's codec of a join.
struct SoundListening::Spectra {
    static constexpr std::size_t beside = 2;
    std::size_t slots = 0;
    std::vector<Energies> source;
    std::vector<Energies> copy;
    std::vector<Energies> shared;
    std::vector<Energies> heard;
    // What the source's and the copy's masking parts play, where both are given.
    std::vector<Energies> sourceMasking;
    std::vector<Energies> copyMasking;
    std::vector<Energies> sharedMasking;
    std::vector<bool> atJoin;
    // Which slots lie where the copy's codec smears a start of the source's sound out of silence
    // (markStarts).
    std::vector<bool> atStart;

    Spectra(Sound wideSource, Sound wideCopy, int rate, std::int64_t from,
            std::span<const std::int64_t> joins, std::int64_t smear) {
        const auto step = SoundSpectrum::frameStep(rate);
        const auto length = SoundSpectrum::frameLength(rate);
        const auto count = wideCopy.samples.size() - 2 * margin(rate);
        slots = (count + step - 1) / step;
        const auto first = margin(rate) - beside * step - (length - step) / 2;
        const auto span = (slots + 2 * beside - 1) * step + length;
        auto frames = SoundSpectrum::energies(wideSource.samples.subspan(first, span),
                                              wideCopy.samples.subspan(first, span), rate);
        source = std::move(frames.first);
        copy = std::move(frames.second);
        shared = std::move(frames.shared);
        if (wideSource.masking.empty()) {
            heard = SoundSpectrum::heardAbove(source, source);
        } else if (wideCopy.masking.empty()) {
            heard = SoundSpectrum::heardAbove(
                source, SoundSpectrum::maskers(wideSource.masking.subspan(first, span), rate));
        } else {
            auto masking = SoundSpectrum::maskers(wideSource.masking.subspan(first, span),
                                                  wideCopy.masking.subspan(first, span), rate);
            sourceMasking = std::move(masking.first);
            copyMasking = std::move(masking.second);
            sharedMasking = std::move(masking.shared);
            heard = SoundSpectrum::heardAbove(source, sourceMasking);
        }
        atJoin.assign(slots, false);
        // A slot's frame overlaps the codec's frame either side of the join.
        const auto near = smear + static_cast<std::int64_t>(length / 2);
        for (auto join : joins) {
            for (std::size_t slot = 0; slot < slots; ++slot) {
                const auto middle = from + static_cast<std::int64_t>(slot * step + step / 2);
                if (std::abs(middle - join) < near)
                    atJoin[slot] = true;
            }
        }
        markStarts(step, near, smear);
    }

    // Marks the slots whose frame overlaps the codec's frame before a start of the source's sound
    // or the two after it (`near`: a codec's frame and half a slot's frame; `smear`: a codec's
    // frame): where the source plays sound a listener hears and did not in the slot before, the
    // timeline's start among them. A codec codes a start in a window two of its frames long that
    // begins there, and smears its noise over all of it, as over a join.
    void markStarts(std::size_t step, std::int64_t near, std::int64_t smear) {
        atStart.assign(slots, false);
        const auto wide = static_cast<std::ptrdiff_t>(beside);
        for (auto start = 1 - wide; start < static_cast<std::ptrdiff_t>(slots) + wide; ++start) {
            if (!heardAt(start) || heardAt(start - 1))
                continue;
            for (std::size_t slot = 0; slot < slots; ++slot) {
                const auto after =
                    (static_cast<std::ptrdiff_t>(slot) - start) * static_cast<std::ptrdiff_t>(step);
                if (after > -near && after < near + smear)
                    atStart[slot] = true;
            }
        }
    }
    // Whether the source plays sound a listener hears in slot `slot` (from `-beside`).
    bool heardAt(std::ptrdiff_t slot) const {
        const auto at = static_cast<std::size_t>(slot + static_cast<std::ptrdiff_t>(beside));
        for (std::size_t band = 0; band < SoundSpectrum::bands; ++band)
            if (source[at][band] > heard[at][band])
                return true;
        return false;
    }

    // The source's, the copy's and the least heard energy of band `band` in slot `slot`.
    double ofSource(std::size_t slot, std::size_t band) const {
        return source[beside + slot][band];
    }
    double ofCopy(std::size_t slot, std::size_t band) const { return copy[beside + slot][band]; }
    double ofBoth(std::size_t slot, std::size_t band) const { return shared[beside + slot][band]; }
    double least(std::size_t slot, std::size_t band) const { return heard[beside + slot][band]; }
    // What the source's and the copy's masking parts play in band `band` of slot `slot`, and
    // what the copy's plays of the source's own.
    std::tuple<double, double, double> masking(std::size_t slot, std::size_t band) const {
        return {sourceMasking[beside + slot][band], copyMasking[beside + slot][band],
                sharedMasking[beside + slot][band]};
    }
    bool heardInSource(std::size_t slot, std::size_t band) const {
        return ofSource(slot, band) > least(slot, band);
    }

    // What the source and the copy play in slot `slot` in the bands where the source's sound is
    // heard.
    std::pair<double, double> heardBands(std::size_t slot) const {
        double ofSource = 0, ofCopy = 0;
        for (std::size_t band = 0; band < SoundSpectrum::bands; ++band) {
            if (heardInSource(slot, band)) {
                ofSource += this->ofSource(slot, band);
                ofCopy += this->ofCopy(slot, band);
            }
        }
        return {ofSource, ofCopy};
    }
    // Whether the source plays sound a listener hears in slot `slot`.
    bool sourcePlays(std::size_t slot) const { return heardBands(slot).first > 0; }
    bool copyPlays(std::size_t slot) const {
        for (std::size_t band = 0; band < SoundSpectrum::bands; ++band)
            if (ofCopy(slot, band) > least(slot, band))
                return true;
        return false;
    }
    // Whether the copy is silent in slot `slot`, as in a dropout: 20 dB or more under the source
    // in the bands the source is heard in.
    bool silent(std::size_t slot) const {
        const auto [ofSource, ofCopy] = heardBands(slot);
        return ofSource > 0 && ofCopy < silentRatio * ofSource;
    }
    bool silent(std::size_t from, std::size_t to) const {
        double ofSource = 0, ofCopy = 0;
        for (std::size_t slot = from; slot < to; ++slot) {
            const auto [source, copy] = heardBands(slot);
            ofSource += source;
            ofCopy += copy;
        }
        return ofSource > 0 && ofCopy < silentRatio * ofSource;
    }

    // Band `band` of slot `slot` (from `-beside`) as heard beside the source's sound there: under
    // the least heard, that least. `Loudest` gives the loudest within `beside` slots of it.
    double heardSource(std::ptrdiff_t slot, std::size_t band) const {
        const auto at = static_cast<std::size_t>(slot + static_cast<std::ptrdiff_t>(beside));
        return std::max(source[at][band], heard[at][band]);
    }
    double heardCopy(std::ptrdiff_t slot, std::size_t band) const {
        const auto at = static_cast<std::size_t>(slot + static_cast<std::ptrdiff_t>(beside));
        return std::max(copy[at][band], heard[at][band]);
    }
    double loudestSource(std::size_t slot, std::size_t band) const {
        const auto centre = static_cast<std::ptrdiff_t>(slot);
        const auto wide = static_cast<std::ptrdiff_t>(beside);
        double loudest = 0;
        for (auto near = centre - wide; near <= centre + wide; ++near)
            loudest = std::max(loudest, heardSource(near, band));
        return loudest;
    }
    double loudestCopy(std::size_t slot, std::size_t band) const {
        const auto centre = static_cast<std::ptrdiff_t>(slot);
        const auto wide = static_cast<std::ptrdiff_t>(beside);
        double loudest = 0;
        for (auto near = centre - wide; near <= centre + wide; ++near)
            loudest = std::max(loudest, heardCopy(near, band));
        return loudest;
    }

    // How other the copy sounds over its slots [from, to), those at a join left out and those at
    // a start heard as the source's: the mean, over the bands where either plays sound that is
    // heard (`fewestBands` at least, so that one band of a sound that plays in few does not tell
    // alone), of how many dB more each band plays than the source's does within `beside` slots of
    // each moment, or less than the copy's does. A faithful copy's band energies follow the
    // source's within a dB or two, where a codec smears a sound's start or end too.
    double otherness(std::size_t from, std::size_t to) const {
        double sum = 0;
        std::size_t heardBands = 0;
        for (std::size_t band = 0; band < SoundSpectrum::bands; ++band) {
            double source = 0, copy = 0, nearSource = 0, nearCopy = 0;
            bool heardThere = false;
            for (std::size_t slot = from; slot < to; ++slot) {
                if (atJoin[slot])
                    continue;
                // At a start the copy is taken to play the source's sound: what the source plays
                // there still weighs against a codec's noise in the moments beside it.
                const bool start = atStart[slot];
                const auto at = static_cast<std::ptrdiff_t>(slot);
                source += heardSource(at, band);
                copy += start ? heardSource(at, band) : heardCopy(at, band);
                nearSource += loudestSource(slot, band);
                nearCopy += start ? loudestSource(slot, band) : loudestCopy(slot, band);
                const double played = start ? 0 : ofCopy(slot, band);
                heardThere =
                    heardThere || std::max(ofSource(slot, band), played) > least(slot, band);
            }
            if (nearSource == 0)
                return 0;
            heardBands += heardThere ? 1 : 0;
            sum += std::max({decibels(copy / nearSource), decibels(source / nearCopy), 0.0});
        }
        return sum / double(std::max(heardBands, fewestBands));
    }

    // What differs over the slots [from, to) when the copy sounds other there.
    Difference::Kind otherKind(std::size_t from, std::size_t to) const {
        bool sourcePlayed = false, copyPlayed = false;
        for (std::size_t slot = from; slot < to; ++slot) {
            sourcePlayed = sourcePlayed || sourcePlays(slot);
            copyPlayed = copyPlayed || copyPlays(slot);
        }
        if (!sourcePlayed)
            return Difference::Kind::added;
        return copyPlayed ? Difference::Kind::unlike : Difference::Kind::silent;
    }
};

void SoundListening::Heard::add(const Heard& later) {
    length = later.from + later.length - from;
    slots += later.slots;
    masking.source += later.masking.source;
    masking.copy += later.masking.copy;
    masking.shared += later.masking.shared;
    masking.slots += later.masking.slots;
    for (std::size_t band = 0; band < SoundSpectrum::bands; ++band) {
        source[band] += later.source[band];
        copy[band] += later.copy[band];
        shared[band] += later.shared[band];
    }
}

std::optional<Difference> SoundListening::hear(Sound source, Sound copy, std::int64_t from,
                                               std::span<const std::int64_t> joins, bool placed) {
    const auto count = static_cast<std::int64_t>(copy.samples.size() - 2 * margin(rate_));
    const Spectra spectra(source, copy, rate_, from, joins, smear_);
    if (auto silence = heardSilence(source, copy, spectra, from, count))
        return silence;
    if (auto level = heardLevel(spectra, from, count))
        return level;
    if (auto other = heardOtherSound(source, copy, spectra, from, placed))
        return other;
    if (auto bands = heardBandLevels())
        return bands;
    return heardBandLevelsByHalves();
}

std::optional<Difference> SoundListening::finish() {
    const double seconds = static_cast<double>(silentFor_) / rate_;
    figures_.dropoutSeconds = std::max(figures_.dropoutSeconds, seconds);
    const Difference dropout{Difference::Kind::silent, silentFrom_, silentFor_, 0, 0, 0};
    silentFor_ = 0;
    if (seconds >= shortestDropout - 1e-9)
        return dropout;
    return std::nullopt;
}

SoundListening::Figures SoundListening::limits() {
    return {wholeDecibels,      bandDecibels,    wholeSoundDecibels, wholeBandDecibels,
            steadyBandDecibels, shortestDropout, otherDecibels,      leastLikeness};
}

bool SoundListening::keepsWaveform(Sound sound, double floor) {
    const double kept = SoundAlignment::level(sound.kept);
    return kept >= floor && kept >= maskedWaveform * SoundAlignment::level(sound.samples);
}

std::optional<Difference> SoundListening::heardSilence(Sound source, Sound copy,
                                                       const Spectra& spectra, std::int64_t from,
                                                       std::int64_t count) {
    const auto step = static_cast<std::int64_t>(SoundSpectrum::frameStep(rate_));
    const auto wide = margin(rate_);
    std::optional<Difference> found;
    for (std::size_t slot = 0; slot < spectra.slots; ++slot) {
        const auto at = static_cast<std::int64_t>(slot) * step;
        const auto length = std::min(step, count - at);
        const auto start = wide + static_cast<std::size_t>(at);
        const auto ofSlot = [&](std::span<const float> samples) {
            return samples.subspan(start, static_cast<std::size_t>(length));
        };
        const double played = SoundAlignment::level(ofSlot(source.samples));
        const double heard = SoundAlignment::level(ofSlot(copy.samples));
        const bool plays = played >= quietest && spectra.sourcePlays(slot);
        const bool quiet = heard < silentLevel * played;
        if (spectra.atJoin[slot]) {
            // A codec's smear at a join is judged by its level alone, and is held to a dropout
            // it lies in: a copy of sound played late may end before its source's.
            if (plays && quiet)
                hold(from + at, length, false);
            else
                heldFor_ = 0;
            continue;
        }
        // Each slot as decoded around its own mean: DC and the swell under 20 Hz, steady over
        // 10 ms, are no sound a dropout silences. What is heard of a copy that holds less than
        // that as decoded is all ringing.
        const auto centred = [&](std::span<const float> decoded) {
            return levelAround(ofSlot(decoded), mean(ofSlot(decoded)));
        };
        const double decoded = copy.decoded.empty() ? 0 : centred(copy.decoded);
        const bool silentAsDecoded = !copy.decoded.empty() &&
                                     (heard < ringingLevel * played || decoded < heard) &&
                                     decoded < silentLevel * centred(source.decoded);
        if (plays && (quiet || silentAsDecoded)) {
            hold(from + at, length, true);
            continue;
        }
        // A codec smears the sound either side of a dropout into its edges: the slot either side
        // of it where the copy plays 6 dB or more under the source belongs to it.
        const bool smeared = plays && heard < smearedLevel * played;
        const bool edge = silentFor_ > 0 && smeared;
        if (edge)
            silentFor_ += length;
        if (auto dropout = finish(); dropout && !found)
            found = dropout;
        heldFor_ = 0;
        if (smeared && !edge)
            hold(from + at, length, false);
    }
    return found;
}

void SoundListening::hold(std::int64_t at, std::int64_t length, bool silent) {
    if (silentFor_ > 0) {
        silentFor_ += length;
        return;
    }
    if (heldFor_ == 0)
        heldFrom_ = at;
    heldFor_ += length;
    if (silent) {
        silentFrom_ = heldFrom_;
        silentFor_ = heldFor_;
        heldFor_ = 0;
    }
}

std::optional<Difference> SoundListening::heardOtherSound(Sound source, Sound copy,
                                                          const Spectra& spectra, std::int64_t from,
                                                          bool placed) {
    const auto count = copy.samples.size() - 2 * margin(rate_);
    const auto step = SoundSpectrum::frameStep(rate_);
    const auto wide = margin(rate_);
    std::optional<Difference> found;
    for (auto first : pieceStarts(spectra.slots)) {
        const auto last = std::min(first + pieceSlots, spectra.slots);
        const auto at = std::min(first * step, count);
        const auto length = std::min(last * step, count) - at;
        if (length == 0)
            continue;
        const Sound piece{source.samples.subspan(wide + at, length),
                          source.kept.subspan(wide + at, length)};
        // At a join a codec smears one piece's waveform into the next: there the bands tell.
        const bool atJoin = std::any_of(spectra.atJoin.begin() + static_cast<std::ptrdiff_t>(first),
                                        spectra.atJoin.begin() + static_cast<std::ptrdiff_t>(last),
                                        [](bool at) { return at; });
        const double alike =
            !atJoin && keepsWaveform(piece)
                ? bestLikeness(source.kept, copy.kept, wide, at, length, placed ? drift : smear_)
                : 1.0;
        const double otherness = spectra.otherness(first, last);
        const bool silent = spectra.silent(first, last);
        if (!silent) {
            figures_.likeness = std::min(figures_.likeness, alike);
            figures_.otherDecibels = std::max(figures_.otherDecibels, otherness);
        }
        const bool unlikeWaveform = alike < leastLikeness;
        const bool other = !silent && (unlikeWaveform || otherness > otherDecibels);
        const auto start = from + static_cast<std::int64_t>(at);
        if (other && !found) {
            const auto kind =
                unlikeWaveform ? Difference::Kind::unlike : spectra.otherKind(first, last);
            found = Difference{kind, start, 0, 0, 0, 0};
        }
        if (other)
            found->length = start + static_cast<std::int64_t>(length) - found->at;
        else if (found)
            break;
    }
    return found;
}

std::optional<Difference> SoundListening::heardLevel(const Spectra& spectra, std::int64_t from,
                                                     std::int64_t length) {
    Heard stretch{from, length, 0, {}, {}, {}, {}};
    if (moments_.empty())
        nextSecond_ = from + rate_;
    double wholeOfSource = 0, wholeOfCopy = 0;
    std::size_t judged = 0;
    const auto step = static_cast<std::int64_t>(SoundSpectrum::frameStep(rate_));
    for (std::size_t slot = 0; slot < spectra.slots; ++slot) {
        const auto at = static_cast<std::int64_t>(slot) * step;
        Heard moment{from + at, std::min(step, length - at), 0, {}, {}, {}, {}};
        const bool silent = spectra.silent(slot);
        bool heard = false;
        for (std::size_t band = 0; band < SoundSpectrum::bands && !silent; ++band) {
            const double source = spectra.ofSource(slot, band), copy = spectra.ofCopy(slot, band);
            if (source < clearlyHeard * spectra.least(slot, band))
                continue;
            heard = true;
            wholeOfSource += source;
            wholeOfCopy += copy;
            if (!spectra.atJoin[slot]) {
                moment.source[band] = source;
                moment.copy[band] = copy;
                moment.shared[band] = spectra.ofBoth(slot, band);
            }
        }
        judged += heard ? 1 : 0;
        moment.slots = heard && !spectra.atJoin[slot] ? 1 : 0;
        if (!silent)
            tallyMasking(spectra, slot, moment.masking);
        stretch.add(moment);
        moments_.push_back(moment);
    }
    recent_.push_back(stretch);
    whole_.add(stretch);
    while (recent_.size() > 1 && from + length - recent_[1].from >= rate_)
        recent_.pop_front();
    if (judged < leastLevelSlots)
        return std::nullopt;
    const double off = decibels(wholeOfCopy / wholeOfSource);
    figures_.levelDecibels = std::max(figures_.levelDecibels, std::abs(off));
    if (std::abs(off) <= wholeDecibels)
        return std::nullopt;
    return Difference{off < 0 ? Difference::Kind::quieter : Difference::Kind::louder,
                      from,
                      length,
                      std::abs(off),
                      0,
                      0,
                      wholeDecibels};
}

void SoundListening::tallyMasking(const Spectra& spectra, std::size_t slot, Masking& masking) {
    if (spectra.sourceMasking.empty())
        return;
    const auto& quietest = SoundSpectrum::quietest();
    bool heard = false;
    for (std::size_t band = 0; band < SoundSpectrum::bands; ++band) {
        const auto [source, copy, shared] = spectra.masking(slot, band);
        if (source < clearlyHeard * quietest[band])
            continue;
        heard = true;
        masking.source += source;
        masking.copy += copy;
        masking.shared += shared;
    }
    masking.slots += heard ? 1 : 0;
}

std::optional<Difference> SoundListening::heardBandLevels() {
    Heard second{recent_.front().from, 0, 0, {}, {}, {}, {}};
    for (const auto& heard : recent_)
        second.add(heard);
    if (second.length < rate_)
        return std::nullopt;
    return bandsOff(offsets(second, leastSecondSlots), second.from, second.length, bandDecibels,
                    figures_.bandDecibels);
}

std::optional<Difference> SoundListening::heardWhole() {
    const bool inBands = whole_.slots >= leastLevelSlots;
    const bool masking = whole_.masking.slots >= leastLevelSlots;
    if (!inBands && !masking)
        return std::nullopt;
    const double ofBands =
        inBands ? heardOff(total(whole_.source), total(whole_.copy), total(whole_.shared)) : 0;
    const double ofMasking =
        masking ? heardOff(whole_.masking.source, whole_.masking.copy, whole_.masking.shared) : 0;
    const double ofKept = inBands ? ownQuieter(whole_) : 0;
    double off = std::abs(ofMasking) > std::abs(ofBands) ? ofMasking : ofBands;
    if (std::abs(ofKept) > std::abs(off))
        off = ofKept;
    figures_.wholeLevelDecibels = std::abs(off);
    if (std::abs(off) > wholeSoundDecibels)
        return Difference{off < 0 ? Difference::Kind::quieter : Difference::Kind::louder,
                          whole_.from,
                          whole_.length,
                          std::abs(off),
                          0,
                          0,
                          wholeSoundDecibels};
    if (auto bands = bandLevels(whole_, wholeBandDecibels, figures_.wholeBandDecibels))
        return bands;
    return heardSteadyBands();
}

double SoundListening::ownQuieter(const Heard& heard) {
    double source = 0, shared = 0;
    for (std::size_t band = 0; SoundSpectrum::edges[band + 1] <= keptUpTo; ++band) {
        source += heard.source[band];
        shared += heard.shared[band];
    }
    return source > 0 ? std::min(2 * decibels(shared / source), 0.0) : 0;
}

std::optional<Difference> SoundListening::heardSteadyBands() {
    const auto steady = steadyGroups();
    BandOffsets wholeUsual{};
    for (std::size_t group = 0; group < wholeUsual.size(); ++group)
        if (steady[group])
            wholeUsual[group] = usualOffset(0, seconds_.size(), group);
    const auto span = nearSeconds * rate_;
    std::optional<Difference> found;
    std::size_t begin = 0, end = 0;
    for (const auto& second : seconds_) {
        while (seconds_[begin].from < second.from - span)
            ++begin;
        while (end < seconds_.size() && seconds_[end].from <= second.from + span)
            ++end;
        BandOffsets changes{};
        for (std::size_t group = 0; group < changes.size(); ++group)
            if (steady[group] && !std::isnan(second.offsets[group]))
                changes[group] = agreed(second.offsets[group] - *wholeUsual[group],
                                        second.offsets[group] - usualOffset(begin, end, group));
        auto changed =
            bandsOff(changes, second.from, rate_, steadyBandDecibels, figures_.steadyBandDecibels);
        if (changed && (!found || changed->decibels > found->decibels))
            found = changed;
    }
    return found;
}

std::array<bool, SoundListening::bandGroups> SoundListening::steadyGroups() const {
    std::array<bool, bandGroups> steady{};
    for (std::size_t group = 0; group < steady.size(); ++group) {
        std::vector<double> levels;
        for (const auto& second : seconds_)
            if (!std::isnan(second.offsets[group]))
                levels.push_back(second.sourceDecibels[group]);
        steady[group] = levels.size() >= steadySeconds && spread(levels) <= steadyLevels;
    }
    return steady;
}

double SoundListening::usualOffset(std::size_t begin, std::size_t end, std::size_t group) const {
    std::vector<double> offsets;
    for (auto at = begin; at < end; ++at)
        if (!std::isnan(seconds_[at].offsets[group]))
            offsets.push_back(seconds_[at].offsets[group]);
    return median(offsets);
}

std::optional<Difference> SoundListening::bandLevels(const Heard& heard, double most,
                                                     double& figure) {
    return bandsOff(offsets(heard, leastLevelSlots), heard.from, heard.length, most, figure);
}

SoundListening::BandOffsets SoundListening::offsets(const Heard& heard, std::size_t fewest) {
    BandOffsets offsets{};
    if (heard.slots < fewest)
        return offsets;
    const auto sum = [](const Energies& energies, std::size_t first) {
        double total = 0;
        for (auto band = first; band < first + bandsTogether; ++band)
            total += energies[band];
        return total;
    };
    double loudest = 0;
    for (std::size_t first = 0; first < offsets.size(); ++first)
        loudest = std::max(loudest, sum(heard.source, first));
    for (std::size_t first = 0; first < offsets.size(); ++first) {
        const double source = sum(heard.source, first);
        if (source == 0 || decibels(source / loudest) < -levelRange)
            continue;
        double off = decibels(sum(heard.copy, first) / source);
        // Where a codec keeps the waveform, a copy is louder by what it plays of the source's
        // sound, not by the noise a codec adds beside it.
        if (off > 0 && SoundSpectrum::edges[first + bandsTogether] <= keptUpTo)
            off = std::min(off, std::max(2 * decibels(sum(heard.shared, first) / source), 0.0));
        offsets[first] = off;
    }
    return offsets;
}

std::optional<Difference> SoundListening::bandsOff(const BandOffsets& offsets, std::int64_t from,
                                                   std::int64_t length, double most,
                                                   double& figure) {
    std::optional<Difference> found;
    for (std::size_t first = 0; first < offsets.size(); ++first) {
        if (!offsets[first])
            continue;
        const double off = *offsets[first];
        figure = std::max(figure, std::abs(off));
        if (std::abs(off) > most && (!found || std::abs(off) > found->decibels))
            found = Difference{off < 0 ? Difference::Kind::quieter : Difference::Kind::louder,
                               from,
                               length,
                               std::abs(off),
                               SoundSpectrum::edges[first],
                               SoundSpectrum::edges[first + bandsTogether],
                               most};
    }
    return found;
}

SoundListening::Second SoundListening::judgedSecond(const Heard& whole) {
    Second judged{whole.from, {}, {}};
    const auto told = offsets(whole, leastLevelSlots);
    for (std::size_t group = 0; group < told.size(); ++group) {
        judged.offsets[group] = told[group] ? static_cast<float>(*told[group])
                                            : std::numeric_limits<float>::quiet_NaN();
        double source = 0;
        for (auto band = group; band < group + bandsTogether; ++band)
            source += whole.source[band];
        judged.sourceDecibels[group] =
            static_cast<float>(decibels(source / static_cast<double>(whole.slots)));
    }
    return judged;
}

std::optional<Difference> SoundListening::heardBandLevelsByHalves() {
    if (moments_.empty())
        return std::nullopt;
    const auto end = moments_.back().from + moments_.back().length;
    std::optional<Difference> found;
    for (; !found && nextSecond_ <= end; nextSecond_ += rate_ / secondsApart) {
        const auto start = nextSecond_ - rate_, middle = nextSecond_ - rate_ / 2;
        Heard first{start, 0, 0, {}, {}, {}, {}}, second{middle, 0, 0, {}, {}, {}, {}};
        for (const auto& moment : moments_) {
            if (moment.from >= start && moment.from < nextSecond_)
                (moment.from < middle ? first : second).add(moment);
        }
        // Each half is told from half the slots a second is told from.
        const auto early = offsets(first, leastLevelSlots / 2),
                   late = offsets(second, leastLevelSlots / 2);
        BandOffsets both{};
        for (std::size_t group = 0; group < both.size(); ++group) {
            if (!early[group] || !late[group])
                continue;
            // A change a listener hears holds over the whole second; sound placed a little
            // early or late only moves energy from one half to the other.
            both[group] = agreed(*early[group], *late[group]);
        }
        found = bandsOff(both, start, rate_, bandDecibels, figures_.bandDecibels);
        Heard whole = first;
        whole.add(second);
        seconds_.push_back(judgedSecond(whole));
    }
    while (!moments_.empty() && moments_.front().from < nextSecond_ - rate_)
        moments_.pop_front();
    return found;
}

}  // namespace veltrin
