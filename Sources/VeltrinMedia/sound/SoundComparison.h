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
// the source's best, or that it matches none of it (SoundAlignment); then, in step, the two are
// heard moment by moment, band by band, for dropouts, levels and other sound (SoundListening).
namespace veltrin::SoundComparison {

struct Finding {
    bool inStep = true;
    double at = 0;  // seconds on the copy's timeline where the stretch found out of step starts
    SoundAlignment alignment;
    // What was heard amiss in a stretch in step, when that was what failed.
    std::optional<SoundListening::Difference> difference;
    // The channel it was found in: "left" or "right"; empty when found in both alike.
    std::string channel;
    std::int64_t stretches = 0;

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
