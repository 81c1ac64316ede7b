#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "VeltrinCore/sound/SoundSpectrum.h"

// How one channel of a copy's sound, already in step with the same channel of its source's, plays
// moment by moment, judged as a listener hears it (SoundSpectrum) and as a lossy codec keeps it:
// in frames of 10 ms, whether the copy is silent where the source plays sound (a dropout of 30 ms
// or more); over the stretch, whether its level, whole and in each of three groups of bands (under
// 1 kHz, 1 to 4 kHz, above), stays within a few dB of the source's; and in pieces of 0.1 s,
// whether it plays other sound there, told by the energies of its bands where they are heard, and
// by the waveform where a codec keeps it (the sound under 2 kHz). Each channel is judged on its
// own, against floors of its own: sound under them is too faint to hear. Fed the stretches of one
// comparison in order along the timeline, end to end. Pure.
namespace veltrin {

class SoundListening {
  public:
    struct Difference {
        enum class Kind { silent, unlike, added, quieter, louder };
        enum class Band { whole, low, middle, high };
        Kind kind = Kind::silent;
        Band band = Band::whole;
        std::int64_t at = 0;      // samples on the copy's timeline where it starts
        std::int64_t length = 0;  // samples it lasts
        double decibels = 0;      // how much quieter or louder
    };

    // A stretch of one channel: its samples (full scale 1), and what of them lies in the band
    // whose waveform a codec keeps (SoundSpectrum::waveformBand), the same size.
    struct Sound {
        std::span<const float> samples;
        std::span<const float> kept;
    };

    explicit SoundListening(int rate) : rate_(rate) {}

    // Judges the next stretch, which starts at `from` on the copy's timeline: the source's sound
    // from `reach` samples before the stretch to `reach` after it, so that source[reach + i]
    // plays with copy[i]. Gives the first difference that ended within it; a dropout still going
    // on at its end is given once it ends (or by `finish`).
    std::optional<Difference> hear(Sound source, Sound copy, std::int64_t from);

    // How far, in samples, a moment of the copy may play what the source plays beside it and
    // still be heard in step: 20 ms, a frame of AAC at 48 kHz, within which a codec smears the
    // start and end of a sound.
    static std::size_t reach(int rate) { return 2 * SoundSpectrum::frameStep(rate); }

    // A dropout still going on when the comparison ends, if it is long enough to be heard.
    std::optional<Difference> finish();

    // Whether the waveform of `sound` tells what it plays, however it was coded: its sound under
    // 2 kHz is loud enough for a codec to keep as it is, and not 20 dB or more under the rest.
    static bool keepsWaveform(Sound sound);

    // Sound under about -50 dBFS: too faint for a dropout to be heard, or for a codec to keep
    // its waveform.
    static constexpr double quietest = 0.003;

  private:
    struct Spectra;

    std::optional<Difference> heardSilence(std::span<const float> source,
                                           std::span<const float> copy, std::int64_t from);
    std::optional<Difference> heardOtherSound(Sound source, Sound copy, const Spectra& spectra,
                                              std::int64_t from) const;
    std::optional<Difference> heardLevels(const Spectra& spectra, std::int64_t from,
                                          std::int64_t length) const;

    int rate_;
    std::int64_t silentFrom_ = 0;  // where the dropout going on began
    std::int64_t silentFor_ = 0;   // its samples so far; 0 without one
};

}  // namespace veltrin
