#include "VeltrinCore/sound/SoundListening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "VeltrinCore/sound/SoundAlignment.h"

namespace veltrin {

namespace {

using Difference = SoundListening::Difference;
using SoundSpectrum::Energies;

// The limits below were measured on fifteen sounds of 8 s at 48 kHz (applause, rain and cymbals
// made of noise bursts, clicks, pink, white and treble-only noise, pink noise at -50 dBFS, speech,
// wide stereo music, a steady tone, music with speech 25 dB under it in the other channel, music
// with one channel 15 dB under the other, mono speech), each encoded by FFmpeg's aac encoder and
// by libopus at 64, 96 and 128 kbit/s, and again by the aac encoder at 128 kbit/s after aac at
// 128 and after Opus at 64, as the worker encodes such a source's sound anew; each copy, and
// copies made wrong on purpose, compared with its source as SoundComparison compares them.

// The copy is silent in a frame when it plays 20 dB or more under its source there.
constexpr double silentRatio = 0.1;
// Faithful copies: the waveform under 2 kHz of every 0.1 s piece follows the source's at 0.71 or
// more (speech at 64 kbit/s; applause 0.78); other sound, or the same played 0.4 s late, at
// under 0.1.
constexpr double leastLikeness = 0.5;
// The waveform under 2 kHz is masked by the rest, and a codec may not keep it, 20 dB under it.
constexpr double maskedWaveform = 0.1;
// How far a piece's waveform may lie from the stretch's alignment: a sample or two of drift
// within a stretch puts high sound out of phase.
constexpr int drift = 2;
// Faithful copies: the bands of a 0.1 s piece are, on average, at most 2 dB more (or less) than
// what the other plays within 20 ms of each moment, where they are heard (the first moment of a
// steady tone, AAC at 64 kbit/s; music 1.8 dB). Other speech: 8 dB; 0.2 s of music played again:
// 16 dB; noise at -49 dBFS where the source is silent: 4.5 dB.
constexpr double otherDecibels = 4;
// Faithful copies: the whole level of a stretch of half a second within 1.6 dB, each group of
// bands within 3.8 dB (music, AAC after AAC); AAC at 64 kbit/s, which keeps nothing over 12 kHz,
// leaves noise above 6 kHz 2.9 dB quieter. Music folded to mono: 10 dB louder above 4 kHz.
constexpr double wholeDecibels = 3;
constexpr double bandDecibels = 6;
// The least energy a band is heard with, -70 dB (full scale 0 dB): played so that full scale is
// 90 dB SPL, a band at 20 dB SPL, under the noise of a quiet room. Codecs keep even sound at
// -50 dBFS within 0.1 dB.
constexpr double floorEnergy = 1e-7;
// A level is told over a fifth of a second at least.
constexpr std::size_t leastLevelFrames = 20;
// Sound is told other by the bands it plays in, a third of them at least.
constexpr std::size_t fewestBands = 8;
// Pieces of 0.1 s, one every 0.05 s.
constexpr std::size_t pieceFrames = 10;
// Groups of bands whose levels are told apart: under 1 kHz, 1 to 4 kHz and above.
constexpr std::array<std::size_t, 4> groupStarts{0, 8, 17, SoundSpectrum::bands};

double energy(std::span<const float> samples) {
    double sum = 0;
    for (float sample : samples)
        sum += double(sample) * sample;
    return sum;
}

double decibels(double ratio) {
    return 10 * std::log10(std::max(ratio, 1e-20));
}

double likeness(std::span<const float> source, std::span<const float> copy) {
    double both = 0;
    for (std::size_t i = 0; i < copy.size(); ++i)
        both += double(source[i]) * copy[i];
    const double product = energy(source) * energy(copy);
    return product > 0 ? both / std::sqrt(product) : 0;
}

// The best likeness of `copy` (from `at` in the stretch) within a sample or two of where the
// stretch's alignment puts it in `source`, which starts `beside` samples before the stretch.
double bestLikeness(std::span<const float> source, std::span<const float> copy, std::size_t beside,
                    std::size_t at, std::size_t length) {
    double best = -1;
    for (int shift = -drift; shift <= drift; ++shift) {
        const auto start = static_cast<std::int64_t>(beside + at) + shift;
        if (start < 0 ||
            start + static_cast<std::int64_t>(length) > static_cast<std::int64_t>(source.size()))
            continue;
        best = std::max(best, likeness(source.subspan(static_cast<std::size_t>(start), length),
                                       copy.subspan(at, length)));
    }
    return best;
}

// Where pieces of `pieceFrames` frames start, every half piece, the last ending with the
// stretch; one piece of all frames in a shorter stretch.
std::vector<std::size_t> pieceStarts(std::size_t frames) {
    std::vector<std::size_t> starts{0};
    for (std::size_t at = pieceFrames / 2; at + pieceFrames <= frames; at += pieceFrames / 2)
        starts.push_back(at);
    if (frames > pieceFrames && starts.back() + pieceFrames < frames)
        starts.push_back(frames - pieceFrames);
    return starts;
}

}  // namespace

// The band energies of a stretch of the copy, frame by frame, and of the source's from `reach`
// before it to `reach` after it (frames `beside` more on each side), with the least energy heard
// in each band of each of the source's frames.
struct SoundListening::Spectra {
    std::size_t beside = 0;
    std::vector<Energies> source;
    std::vector<Energies> copy;
    std::vector<Energies> heard;

    Spectra(std::span<const float> wideSource, std::span<const float> copySamples, int rate)
        : beside(reach(rate) / SoundSpectrum::frameStep(rate)) {
        const auto count = SoundSpectrum::frameCount(copySamples.size(), rate);
        // Frames of both, the copy's placed in silence as wide as the source's around it, and
        // enough of them for every frame of the copy and those beside it.
        const auto length = (count + 2 * beside - 1) * SoundSpectrum::frameStep(rate) +
                            SoundSpectrum::frameLength(rate);
        std::vector<float> first(std::max(length, wideSource.size())), second(first.size());
        std::copy(wideSource.begin(), wideSource.end(), first.begin());
        std::copy(copySamples.begin(), copySamples.end(),
                  second.begin() + static_cast<std::ptrdiff_t>(reach(rate)));
        auto [ofSource, ofCopy] = SoundSpectrum::energies(first, second, rate);
        ofSource.resize(count + 2 * beside);
        source = std::move(ofSource);
        copy.assign(ofCopy.begin() + static_cast<std::ptrdiff_t>(beside),
                    ofCopy.begin() + static_cast<std::ptrdiff_t>(beside + count));
        heard = SoundSpectrum::heardAbove(source, floorEnergy);
    }

    // The energies of band `band` in the source's frame that plays with the copy's frame
    // `frame`, and in the copy's: at least the floor.
    double ofSource(std::size_t frame, std::size_t band) const {
        return std::max(source[beside + frame][band], floorEnergy);
    }
    double ofCopy(std::size_t frame, std::size_t band) const {
        return std::max(copy[frame][band], floorEnergy);
    }
    bool playsIn(const std::vector<Energies>& energies, std::size_t frame) const {
        return std::any_of(energies[frame].begin(), energies[frame].end(),
                           [](double energy) { return energy > floorEnergy; });
    }
    // Whether the source plays sound heard in the copy's frame `frame`, or the copy does.
    bool sourcePlays(std::size_t frame) const { return playsIn(source, beside + frame); }
    bool copyPlays(std::size_t frame) const { return playsIn(copy, frame); }

    // Whether the copy is silent over its frames [from, to), as in a dropout, which is told as
    // such: 20 dB or more under the source's sound.
    bool silent(std::size_t from, std::size_t to) const {
        double source = 0, copy = 0;
        for (std::size_t frame = from; frame < to; ++frame) {
            for (std::size_t band = 0; band < SoundSpectrum::bands; ++band) {
                source += ofSource(frame, band);
                copy += ofCopy(frame, band);
            }
        }
        return copy < silentRatio * silentRatio * source;
    }

    // Band `band` of frame `frame` as heard beside the source's sound there: under the least
    // heard, that least. `Loudest` gives the loudest within `beside` frames of it.
    double heardSource(std::size_t frame, std::size_t band) const {
        return std::max(source[beside + frame][band], heard[beside + frame][band]);
    }
    double heardCopy(std::size_t frame, std::size_t band) const {
        return std::max(copy[frame][band], heard[beside + frame][band]);
    }
    double loudestSource(std::size_t frame, std::size_t band) const {
        double loudest = 0;
        for (std::size_t near = frame; near <= frame + 2 * beside; ++near)
            loudest = std::max(loudest, std::max(source[near][band], heard[near][band]));
        return loudest;
    }
    double loudestCopy(std::size_t frame, std::size_t band) const {
        double loudest = 0;
        for (std::size_t near = frame > beside ? frame - beside : 0;
             near <= std::min(frame + beside, copy.size() - 1); ++near)
            loudest = std::max(loudest, heardCopy(near, band));
        return loudest;
    }

    // How other the copy sounds over its frames [from, to): the mean, over the bands where
    // either plays sound that is heard (`fewestBands` at least, so that one band of a sound that
    // plays in few does not tell alone), of how many dB more each band plays than the source's
    // does within `beside` frames of each moment, or less than the copy's does. A faithful copy's
    // band energies follow the source's within a dB or two, where a codec smears a sound's start
    // or end too.
    double otherness(std::size_t from, std::size_t to) const {
        double sum = 0;
        std::size_t heardBands = 0;
        for (std::size_t band = 0; band < SoundSpectrum::bands; ++band) {
            double source = 0, copy = 0, nearSource = 0, nearCopy = 0;
            bool heardThere = false;
            for (std::size_t frame = from; frame < to; ++frame) {
                source += heardSource(frame, band);
                copy += heardCopy(frame, band);
                nearSource += loudestSource(frame, band);
                nearCopy += loudestCopy(frame, band);
                heardThere = heardThere ||
                             std::max(this->source[beside + frame][band], this->copy[frame][band]) >
                                 heard[beside + frame][band];
            }
            heardBands += heardThere ? 1 : 0;
            sum += std::max({decibels(copy / nearSource), decibels(source / nearCopy), 0.0});
        }
        return sum / double(std::max(heardBands, fewestBands));
    }

    // What differs over the copy's frames [from, to) when it sounds other there.
    Difference::Kind otherKind(std::size_t from, std::size_t to) const {
        bool sourcePlayed = false, copyPlayed = false;
        for (std::size_t frame = from; frame < to; ++frame) {
            sourcePlayed = sourcePlayed || sourcePlays(frame);
            copyPlayed = copyPlayed || copyPlays(frame);
        }
        if (!sourcePlayed)
            return Difference::Kind::added;
        return copyPlayed ? Difference::Kind::unlike : Difference::Kind::silent;
    }
};

std::optional<Difference> SoundListening::hear(Sound source, Sound copy, std::int64_t from) {
    const auto count = copy.samples.size();
    const auto silence =
        heardSilence(source.samples.subspan(reach(rate_), count), copy.samples, from);
    if (silence)
        return silence;
    const Spectra spectra(source.samples, copy.samples, rate_);
    if (auto level = heardLevels(spectra, from, static_cast<std::int64_t>(count)))
        return level;
    return heardOtherSound(source, copy, spectra, from);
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

bool SoundListening::keepsWaveform(Sound sound) {
    const double kept = SoundAlignment::level(sound.kept);
    return kept >= quietest && kept >= maskedWaveform * SoundAlignment::level(sound.samples);
}

std::optional<Difference> SoundListening::heardSilence(std::span<const float> source,
                                                       std::span<const float> copy,
                                                       std::int64_t from) {
    const auto frame = static_cast<std::size_t>(rate_ / 100);
    const auto count = copy.size();
    std::optional<Difference> found;
    for (std::size_t at = 0; at < count; at += frame) {
        const auto length = std::min(frame, count - at);
        const double played = SoundAlignment::level(source.subspan(at, length));
        if (played >= quietest &&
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

std::optional<Difference> SoundListening::heardOtherSound(Sound source, Sound copy,
                                                          const Spectra& spectra,
                                                          std::int64_t from) const {
    const auto count = copy.samples.size();
    const auto step = SoundSpectrum::frameStep(rate_);
    const auto wide = reach(rate_);
    std::optional<Difference> found;
    for (auto first : pieceStarts(spectra.copy.size())) {
        const auto last = std::min(first + pieceFrames, spectra.copy.size());
        const auto at = std::min(first * step, count);
        // The last piece runs to the stretch's end.
        const auto length = last == spectra.copy.size()
                                ? count - at
                                : std::min(static_cast<std::size_t>(rate_ / 10), count - at);
        const Sound piece{source.samples.subspan(wide + at, length),
                          source.kept.subspan(wide + at, length)};
        const bool unlikeWaveform =
            keepsWaveform(piece) &&
            bestLikeness(source.kept, copy.kept, wide, at, length) < leastLikeness;
        const bool other = !spectra.silent(first, last) &&
                           (unlikeWaveform || spectra.otherness(first, last) > otherDecibels);
        const auto start = from + static_cast<std::int64_t>(at);
        if (other && !found) {
            const auto kind =
                unlikeWaveform ? Difference::Kind::unlike : spectra.otherKind(first, last);
            found = Difference{kind, Difference::Band::whole, start, 0, 0};
        }
        if (other)
            found->length = start + static_cast<std::int64_t>(length) - found->at;
        else if (found)
            break;
    }
    return found;
}

std::optional<Difference> SoundListening::heardLevels(const Spectra& spectra, std::int64_t from,
                                                      std::int64_t length) const {
    std::array<double, SoundSpectrum::bands> ofSource{}, ofCopy{};
    std::size_t judged = 0;
    for (std::size_t frame = 0; frame < spectra.copy.size(); ++frame) {
        if (!spectra.sourcePlays(frame) || spectra.silent(frame, frame + 1))
            continue;
        ++judged;
        for (std::size_t band = 0; band < SoundSpectrum::bands; ++band) {
            ofSource[band] += spectra.ofSource(frame, band);
            ofCopy[band] += spectra.ofCopy(frame, band);
        }
    }
    if (judged < leastLevelFrames)
        return std::nullopt;
    const auto sum = [](const auto& energies, std::size_t from, std::size_t to) {
        return std::accumulate(energies.begin() + static_cast<std::ptrdiff_t>(from),
                               energies.begin() + static_cast<std::ptrdiff_t>(to), 0.0);
    };
    for (std::size_t group = 0; group < groupStarts.size(); ++group) {
        const bool whole = group == 0;
        const auto first = whole ? 0 : groupStarts[group - 1];
        const auto end = whole ? SoundSpectrum::bands : groupStarts[group];
        const double off =
            decibels(sum(ofCopy, first, end) / std::max(sum(ofSource, first, end), 1e-20));
        if (std::abs(off) > (whole ? wholeDecibels : bandDecibels))
            return Difference{off < 0 ? Difference::Kind::quieter : Difference::Kind::louder,
                              static_cast<Difference::Band>(group), from, length, std::abs(off)};
    }
    return std::nullopt;
}

}  // namespace veltrin
