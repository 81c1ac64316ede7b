#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "VeltrinCore/sound/SoundAlignment.h"

// Whether a copy's sound plays what its source's plays at every moment, as FFmpeg plays both
// (HeardSound): compared stretch by stretch (SoundWindows) from every join either sound makes
// and at least every second between them, each for the offset at which it matches the
// source's best and for whether each plays sound there at all (SoundAlignment).
namespace veltrin::SoundComparison {

struct Finding {
    bool inStep = true;
    double at = 0;  // seconds on the copy's timeline where the stretch found out of step starts
    SoundAlignment alignment;
    std::int64_t stretches = 0;

    // What was found, for the log: "the copy's sound plays 0.145 s late at 20.00 s" …
    std::string description() const;
};

// Compares the first sound stream of `copy`, from the copy's start, with stream `sourceStream`
// of `source`, from `videoStart` seconds of its timeline (where the copy's first picture is),
// for as long as either plays sound. Besides the joins the sounds show in their times, the
// starts of the source track's edits are joins: a cut on a packet's edge shows in no time. The
// copy may be one frame of its sound off (1024 samples at its rate for AAC). Throws what
// HeardSound throws: a copy or source that cannot be read cannot be compared.
Finding compare(const std::filesystem::path& copy, const std::filesystem::path& source,
                int sourceStream, double videoStart);

}  // namespace veltrin::SoundComparison
