#pragma once

#include <cstdint>
#include <optional>
#include <span>

// How one channel of a copy's sound, already in step with its source's, plays moment by moment,
// judged as a listener hears it: in frames of 10 ms, whether the copy is silent where the source
// plays sound (a dropout of 30 ms or more), whether it plays other sound there (0.1 s pieces that
// no longer follow the source's waveform), and whether its level, whole and in each of three
// bands (under 1 kHz, 1 to 4 kHz, above), stays within a few dB of the source's. Sound under the
// floor it is given is too faint to judge; a band far under its channel is masked by the rest.
// Fed the stretches of one comparison in order along the timeline, end to end. Pure.
namespace veltrin {

class SoundListening {
  public:
    struct Difference {
        enum class Kind { silent, unlike, quieter, louder };
        enum class Band { whole, low, middle, high };
        Kind kind = Kind::silent;
        Band band = Band::whole;
        std::int64_t at = 0;      // samples on the copy's timeline where it starts
        std::int64_t length = 0;  // samples it lasts
        double decibels = 0;      // how much quieter or louder
    };

    explicit SoundListening(int rate) : rate_(rate) {}

    // Judges the next stretch, which starts at `from` on the copy's timeline: source[i] plays with
    // copy[i] (the same size; full scale 1). `floor` is the faintest level worth judging. Gives
    // the first difference that ended within it; a dropout still going on at its end is given
    // once it ends (or by `finish`).
    std::optional<Difference> hear(std::span<const float> source, std::span<const float> copy,
                                   std::int64_t from, double floor);

    // A dropout still going on when the comparison ends, if it is long enough to be heard.
    std::optional<Difference> finish();

  private:
    std::optional<Difference> heardSilence(std::span<const float> source,
                                           std::span<const float> copy, std::int64_t from,
                                           double floor);
    std::optional<Difference> heardOtherSound(std::span<const float> source,
                                              std::span<const float> copy, std::int64_t from,
                                              double floor) const;
    std::optional<Difference> heardLevels(std::span<const float> source,
                                          std::span<const float> copy, std::int64_t from,
                                          double floor) const;

    int rate_;
    std::int64_t silentFrom_ = 0;  // where the dropout going on began
    std::int64_t silentFor_ = 0;   // its samples so far; 0 without one
};

}  // namespace veltrin
