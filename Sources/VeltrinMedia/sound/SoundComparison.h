#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "VeltrinCore/sound/SoundAlignment.h"
#include "VeltrinCore/sound/SoundListening.h"

// Whether a copy's sound plays what its source's plays at every moment, as FFmpeg plays both
// (HeardSound), each channel of stereo against the same channel of the source's: compared
// stretch by stretch (SoundWindows), stretches of half a second at most that tile the whole
// timeline and start anew at every join either sound makes. Where a codec keeps the waveform (the
// sound under 2 kHz, loud enough), cross-correlation tells the offset at which the copy matches
// the source's best, or that it matches none of it (SoundAlignment), each channel at a lag of its
// own, and whether the two channels play in step with each other (their polarity inverted alike
// is heard as the same); then, in step, the two are heard moment by moment, band by band, for
// dropouts, levels and other sound (SoundListening).
namespace veltrin::SoundComparison {

// For each rule, the figure furthest toward failing that the comparison measured in either
// channel: those of SoundListening, how late the copy's sound played at most (seconds either
// way), how far apart the two channels played at most (seconds), how much less alike than the
// source's (correlation under 2 kHz), and how clearly no one lag serves both over the whole sound
// (how much less alike than its best one of them plays at every lag).
struct Figures {
    SoundListening::Figures heard;
    double lagSeconds = 0;
    double channelsApartSeconds = 0;
    double channelLikenessLost = 0;
    double channelLagsApart = 0;

    // "level_db=1.3;band_level_db=2.8;dropout_ms=0;other_db=1.7;unlikeness=0.07;lag_ms=2.1;
    // channel_skew_ms=0.1;channel_likeness_lost=0.02;channel_lags_apart=0" (unlikeness: 1 less
    // the least likeness), each larger further from the source, for the bench that sets the rules'
    // limits.
    std::string text() const;
    // The figure of each rule past which the comparison finds the copy amiss, for a copy whose
    // codec's frame lasts `frameSeconds` (as far as its sound may play off the source's).
    static Figures limits(double frameSeconds);
};

struct Finding {
    bool inStep = true;
    double at = 0;  // seconds on the copy's timeline where the stretch found out of step starts
    SoundAlignment alignment;
    // What was heard amiss in a stretch in step, when that was what failed.
    std::optional<SoundListening::Difference> difference;
    // When what failed is that the channels play out of step with each other: by how many
    // seconds the channel named plays later than the other (0: by part of a period), or that it
    // plays with its polarity inverted against the other's; or that each plays the other's sound.
    struct Apart {
        double seconds = 0;
        bool inverted = false;
        bool swapped = false;
    };
    std::optional<Apart> channelsApart;
    // The channel it was found in: "left" or "right"; empty when found in both alike.
    std::string channel;
    std::int64_t stretches = 0;
    Figures figures;

    // What was found, for the log: "the copy's sound plays 0.145 s late at 20.00 s" …
    std::string description() const;
};

// Compares the first sound stream of `copy`, from the copy's start, with stream `sourceStream`
// of `source`, from `videoStart` seconds of its timeline (where the copy's first picture is),
// for as long as either plays sound. Besides the joins the sounds show in their times, the
// starts of the source track's edits are joins: a cut on a packet's edge shows in no time. The
// copy may be one frame of its sound off (1024 samples at its rate for AAC). The source's sound
// is heard mixed at `gain`, the one the copy's was mixed at (MixGain). Throws what HeardSound
// throws: a copy or source that cannot be read cannot be compared.
Finding compare(const std::filesystem::path& copy, const std::filesystem::path& source,
                int sourceStream, double videoStart, double gain = 1);

}  // namespace veltrin::SoundComparison
