#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// How a stretch of a copy's sound lines up with its source's, judged by what a listener
// hears: whether each plays sound there, and where in the source's sound around that moment
// the copy's sound matches best (normalised cross-correlation), its polarity inverted or not: a
// listener hears no difference when every channel's is. A steady tone matches itself at every
// period, so only a better match beyond the tolerance than within it counts as a shift. Pure.
namespace veltrin {

struct SoundAlignment {
    enum class Verdict {
        inStep,   // alike within the tolerance, or both too quiet to tell
        missing,  // the source plays sound there and the copy next to none
        added,    // the copy plays sound where the source is next to silent, beyond the
                  // tolerance of any sound the source plays
        shifted,  // the copy plays the source's sound further away than the tolerance
        unlike,   // the copy's sound matches none of the source's around that moment
    };

    Verdict verdict = Verdict::inStep;
    // Samples by which the copy plays the sound that matches it best late (negative: early).
    std::int64_t lag = 0;
    double likeness = 0;    // normalised correlation at `lag`, -1 to 1, of the copy as it plays
    bool inverted = false;  // the copy matches best with its polarity inverted (`likeness` < 0)
    // In step: the likeness at each lag within the tolerance, from `tolerance` samples early
    // (index 0) to as many late, of the copy as it plays.
    std::vector<double> nearby;

    // `copy` is a stretch of the copy's sound and `source` the source's from `radius` samples
    // before that moment to `radius` after it: source[radius + i] plays with copy[i] when the
    // two are in step, so source.size() is copy.size() + 2 radius. Both at one rate, full
    // scale 1. `tolerance` (samples, at most the radius) is how far the copy may be off.
    // Sound under `floor` (full scale 1; never under `quietest`) is too faint to compare.
    static SoundAlignment measure(std::span<const float> source, std::span<const float> copy,
                                  std::int64_t tolerance, double floor = quietest);

    // How far apart, in samples, the lags lie at which two channels, each in step, match as well
    // as they match best, their polarity taken alike: 0 when one lag serves both (or either
    // cannot tell), none when only opposite polarities serve them. Both measured with the same
    // tolerance.
    static std::optional<std::int64_t> apart(const SoundAlignment& one,
                                             const SoundAlignment& other);

    // Whether an alignment in step tells one place the copy plays at: the lags at which it
    // matches as well as it matches best, either polarity, lie side by side. A steady tone matches
    // at every period and tells none; nor does a stretch too faint to tell.
    static bool tellsOnePlace(const SoundAlignment& alignment);

    // The root-mean-square level of `samples` (full scale 1); 0 for none.
    static double level(std::span<const float> samples);

    // Sound under about -50 dBFS: too faint to hear what it plays, or to compare.
    static constexpr double quietest = 0.003;
};

}  // namespace veltrin
