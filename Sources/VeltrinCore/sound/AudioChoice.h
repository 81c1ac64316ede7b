#pragma once

#include <cstdint>

#include "VeltrinCore/video/VideoProbe.h"
#include "VeltrinCore/video/VideoRules.h"

namespace veltrin {

// How a share copy carries its source's sound: copied as it is, or re-encoded to AAC with
// these settings. Pure value.
struct AudioChoice {
    bool copy;                   // the source's AAC packets pass through untouched
    std::int64_t channels;       // 1 or 2 for a re-encode
    std::int64_t sampleRate;     // 32,000 to 48,000 Hz for a re-encode
    std::int64_t bitsPerSecond;  // AAC bit rate for a re-encode
    // For a re-encode: the samples handed to the encoder are held under the level past which
    // FFmpeg's AAC encoder turns a whole frame down (EncodedSound).
    bool peaksHeld = false;

    // Copied exactly when the source is AAC with at most 2 channels and a known bit rate no
    // higher than the rules' pass-through limit; otherwise re-encoded to mono for a mono source
    // and stereo for any other, at the stored rate raised to 32,000 and capped at 48,000 Hz, at
    // the rules' bit rate (at most 96,000 bit/s for mono). `sourceRate` is the stored sample
    // rate, 0 when unknown (which counts as 48,000).
    static AudioChoice decide(const VideoProbe& probe, const VideoRules::Audio& rules,
                              std::int64_t sourceRate);
    // What a copy falls back to once its sound encoded as `decide` says is found to play other
    // than its source's (sound the encoder cannot make at that rate so that a listener hears the
    // same): copied whenever the source is AAC with at most 2 channels, whatever its bit rate
    // (an MP4 copy carries it as it is), and otherwise re-encoded as `decide` says at half as
    // much again the bit rate, its peaks held: a loud master decoded from a lossy source passes
    // full scale, and the encoder turns every frame it passes in down by as much (clipped pink
    // noise from Opus, 1.5 dB quieter on the whole), which a listener hears.
    static AudioChoice fallback(const VideoProbe& probe, const VideoRules::Audio& rules,
                                std::int64_t sourceRate);

    bool operator==(const AudioChoice&) const = default;
};

}  // namespace veltrin
