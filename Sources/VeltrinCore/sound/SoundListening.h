#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "VeltrinCore/sound/SoundSpectrum.h"

// How one channel of a copy's sound, already in step with the same channel of its source's, plays
// moment by moment, judged the way perceptual codecs and measures of coded sound judge it: band
// by band (SoundSpectrum, 40 Hz to 15 kHz), each band weighed only where the source's own sound
// leaves it heard (above the threshold of hearing and what the source's louder bands of the
// moment mask, a loud tone just under the lowest band's edge among them). In slots of 10 ms,
// whether the copy is silent where the source plays sound a listener hears (a dropout of 30 ms or
// more); over each stretch, whether its whole level stays within a few dB of the source's; in
// pieces of 0.1 s, whether it plays other sound, told by the energies of its bands where they are
// heard, and by the waveform where a codec keeps it (the sound under 2 kHz); and over each second,
// wherever it lies, whether the level of every three neighbouring bands (an octave or less) does,
// in both its halves where it does not lie along the stretches. Within a frame of the copy's codec
// either side of a join (an edit, a gap, a sound's end) a codec smears one piece's sound into the
// next: that moment is judged by the stretch's whole level alone. Where the source's sound starts
// out of silence (the timeline's start too), a codec codes it in a window of two frames and
// spreads its noise over all of it, in bands the source does not play (a DC offset's error under
// a hiss): from a frame before the start to two after it, the bands tell no other sound. Each
// channel is judged on its own. Fed the stretches of one comparison in order along the timeline,
// end to end. Pure.
namespace veltrin {

class SoundListening {
  public:
    struct Difference {
        enum class Kind { silent, unlike, added, quieter, louder };
        Kind kind = Kind::silent;
        std::int64_t at = 0;      // samples on the copy's timeline where it starts
        std::int64_t length = 0;  // samples it lasts
        double decibels = 0;      // how much quieter or louder
        double lowest = 0;        // Hz: the bands it was heard in, both 0 for all of them
        double highest = 0;
        double most = 0;  // dB: the most its rule lets a copy play quieter or louder
    };

    // For each rule, the figure furthest toward failing that it measured so far: how far a
    // stretch's whole level and a band's level over a second, and those over the whole sound, lay
    // off the source's (dB either way), how far a second of a band the source plays steadily lay
    // off the copy's usual offset there (dB), the longest the copy was silent, how other a piece
    // sounded (dB), and the least a piece's waveform followed the source's where a codec keeps it
    // (likeness, 1 the same).
    struct Figures {
        double levelDecibels = 0;
        double bandDecibels = 0;
        double wholeLevelDecibels = 0;
        double wholeBandDecibels = 0;
        double steadyBandDecibels = 0;
        double dropoutSeconds = 0;
        double otherDecibels = 0;
        double likeness = 1;
    };

    // A stretch of one channel, with `margin(rate)` samples more on each side: what of it is heard
    // (full scale 1), what of it lies in the band whose waveform a codec keeps, and what of it
    // masks other sound, the same size (SoundSpectrum::split); the source's masks, a copy's is
    // weighed against it in the whole level; neither need be given (none: what is heard masks,
    // and the whole level is told by the bands alone). And the same as decoded, DC and all (none:
    // what is heard alone tells a dropout). What is heard of a copy rings for tens of ms into a
    // dropout in deep sound (a 40 Hz tone, brown noise), as the swell under 20 Hz is cut off,
    // while the copy as decoded is silent there against the source as decoded: the copy is silent
    // where what is heard of it is, or where it is silent as decoded (each 10 ms around its own
    // mean) and what is heard of it plays well under the source's or over all it holds as decoded
    // (as that ringing does), the source playing sound a listener hears.
    struct Sound {
        std::span<const float> samples;
        std::span<const float> kept;
        std::span<const float> masking = {};
        std::span<const float> decoded = {};
    };

    // `smear`: the samples of a frame of the copy's codec.
    SoundListening(int rate, std::int64_t smear) : rate_(rate), smear_(smear) {}

    // Judges the next stretch, which starts at `from` on the copy's timeline and holds the joins
    // `joins` (on that timeline): source[i] plays with copy[i], each given from `margin` samples
    // before the stretch to as many after it. `placed`: no stretch's waveform has told yet where
    // the copy plays, which may then be anywhere within a frame of its codec (a whole sound played
    // that late is in step), as far as its waveform tells. Gives the first difference that ended
    // within it; a dropout still going on at its end is given once it ends (or by `finish`).
    std::optional<Difference> hear(Sound source, Sound copy, std::int64_t from,
                                   std::span<const std::int64_t> joins, bool placed = true);

    // How far, in samples, a moment of the copy may play what the source plays beside it and
    // still be heard in step: 20 ms, a frame of AAC at 48 kHz, within which a codec smears the
    // start and end of a sound.
    static std::size_t reach(int rate) { return 2 * SoundSpectrum::frameStep(rate); }
    // How much sound either side of a stretch its judgement needs.
    static std::size_t margin(int rate) { return reach(rate) + SoundSpectrum::frameLength(rate); }

    // A dropout still going on when the comparison ends, if it is long enough to be heard.
    std::optional<Difference> finish();

    // Once every stretch is heard: whether the whole sound's level, or that of every three
    // neighbouring bands over all of it, stays within a dB or two of the source's, as a listener
    // hears a whole track turned up or down, or sparse sound (a click or two in a second) in too
    // few moments of any second to be judged there. The whole level is told both by the bands where
    // the source is clearly heard and by all that its masking part plays clearly over the
    // threshold of hearing (where both sounds gave theirs): a 20 Hz tone masks the bands it is
    // weighed in, yet a listener hears it fade or swell. Either way a copy is louder only as far as
    // the source's own sound in it is, and it is quieter as far as that sound is under 2 kHz too
    // (ownQuieter), not by the noise a codec plays beside it. Then, where the source plays a band
    // steadily, whether the copy plays any second of it within a few dB of its other seconds.
    std::optional<Difference> heardWhole();

    const Figures& figures() const { return figures_; }
    // The figure of each rule past which it finds the copy amiss (the likeness, under which).
    static Figures limits();

    // Whether the waveform of `sound` tells what it plays, however it was coded: its sound under
    // 2 kHz is loud enough for a codec to keep as it is (`floor` or more), and not 20 dB or more
    // under the rest.
    static bool keepsWaveform(Sound sound, double floor = quietest);

    // Sound under about -50 dBFS: too faint for a dropout to be heard, or for a codec to keep
    // its waveform.
    static constexpr double quietest = 0.003;

  private:
    struct Spectra;
    // What the source's and the copy's masking parts played in all bands where the source's is
    // clearly over the threshold of hearing, what the copy's played of the source's own sound
    // there, and in how many slots.
    struct Masking {
        double source = 0;
        double copy = 0;
        double shared = 0;
        std::size_t slots = 0;
    };
    // What the source and the copy played in each band over a stretch, where the source's sound
    // is clearly heard, at a join's smear left out; and what their masking parts played.
    struct Heard {
        std::int64_t from = 0;
        std::int64_t length = 0;
        std::size_t slots = 0;
        SoundSpectrum::Energies source;
        SoundSpectrum::Energies copy;
        SoundSpectrum::Energies shared;  // what the copy plays of the source's own sound
        Masking masking;

        // Takes in `later`, a stretch that follows it.
        void add(const Heard& later);
    };

    std::optional<Difference> heardSilence(Sound source, Sound copy, const Spectra& spectra,
                                           std::int64_t from, std::int64_t count);
    std::optional<Difference> heardOtherSound(Sound source, Sound copy, const Spectra& spectra,
                                              std::int64_t from, bool placed);
    // The whole level of the stretch; and what it plays in each band, kept for the bands' levels
    // over the last second.
    std::optional<Difference> heardLevel(const Spectra& spectra, std::int64_t from,
                                         std::int64_t length);
    std::optional<Difference> heardBandLevels();
    // How many dB quieter than the source `heard` plays the source's own sound where a codec keeps
    // its waveform (the bands under 2 kHz), as its waveform tells it: a codec plays noise of its
    // own beside the source's sound, which the source masks and a listener does not hear as the
    // sound, and which makes up by energy for sound taken away. FFmpeg's AAC encoder, once settled,
    // plays white noise 1.2 dB louder by energy, so that the noise turned 2 dB down and then
    // encoded reads only 0.6 dB quieter by energy, and its own sound 2.1 dB quieter under 2 kHz
    // (the encoder's faithful copy 0.1 dB). Above 2 kHz a codec does not keep the waveform, and the
    // source's own sound tells no level there (FFmpeg's AAC plays it 1.1 dB over the source's). 0
    // where it plays none there, or louder.
    static double ownQuieter(const Heard& heard);
    // Takes in the `length` samples from `at` where the copy was quiet: into the dropout going
    // on; else held, and with what is held the start of a dropout when `silent`.
    void hold(std::int64_t at, std::int64_t length, bool silent);
    // Adds what the masking parts play in slot `slot` to `masking`, where both were given.
    static void tallyMasking(const Spectra& spectra, std::size_t slot, Masking& masking);
    // Whether every three neighbouring bands of `heard` play within `most` dB of the source's;
    // `figure` raised to how far they lay off it at most.
    static std::optional<Difference> bandLevels(const Heard& heard, double most, double& figure);
    // How many dB every three neighbouring bands of `heard` play off the source's, where the
    // source plays them within a range of its loudest (none elsewhere, nor any when `heard` holds
    // fewer than `fewest` slots).
    static constexpr std::size_t bandsTogether = 3;
    // How many runs of three neighbouring bands there are.
    static constexpr std::size_t bandGroups = SoundSpectrum::bands - bandsTogether + 1;
    using BandOffsets = std::array<std::optional<double>, bandGroups>;
    static BandOffsets offsets(const Heard& heard, std::size_t fewest);
    // The offset furthest past `most` dB as heard over [from, from + length); `figure` raised to
    // the largest.
    static std::optional<Difference> bandsOff(const BandOffsets& offsets, std::int64_t from,
                                              std::int64_t length, double most, double& figure);
    // Every second ending each 0.05 s up to the slots heard so far, as each half of it
    // hears the bands' levels: a band is as far off as both halves find it, the same way.
    std::optional<Difference> heardBandLevelsByHalves();
    // Once every stretch is heard: where every second plays each three neighbouring bands of the
    // source about as loud, whether the copy plays any second of them within a few dB of how it
    // plays them over the whole sound or over the seconds around it, as a listener hears steady
    // sound change against itself.
    std::optional<Difference> heardSteadyBands();
    // Which three neighbouring bands every second of the source plays about as loud.
    std::array<bool, bandGroups> steadyGroups() const;
    // The median offset of group `group` over the seconds [begin, end) of `seconds_` where told.
    double usualOffset(std::size_t begin, std::size_t end, std::size_t group) const;

    // A second judged by halves, kept until every stretch is heard: 20 a second of sound in each
    // channel, so kept small (26 MB for an hour of stereo). Where it starts, how many dB each
    // three neighbouring bands played off the source's over it (NaN where not told), and the
    // source's level in them.
    struct Second {
        std::int64_t from = 0;
        std::array<float, bandGroups> offsets{};
        std::array<float, bandGroups> sourceDecibels{};
    };
    // `whole` (a second) judged as that.
    static Second judgedSecond(const Heard& whole);

    int rate_;
    std::int64_t smear_;
    std::int64_t silentFrom_ = 0;  // where the dropout going on began
    std::int64_t silentFor_ = 0;   // its samples so far; 0 without one
    // The slots just before, each where the copy was quiet at a join or the slot just before
    // played well under the source, that belong to a dropout starting next.
    std::int64_t heldFrom_ = 0;
    std::int64_t heldFor_ = 0;
    std::deque<Heard> recent_;     // the stretches of the last second
    std::deque<Heard> moments_;    // the slots from where the next second judged by halves starts
    std::int64_t nextSecond_ = 0;  // where it ends
    Heard whole_{};                // all of them
    std::vector<Second> seconds_;  // every second judged by halves
    Figures figures_;
};

}  // namespace veltrin
