/*
 * Decides whether sound is copied or re-encoded, and with which settings. `fallback` starts from
 * what `decide` returns and changes its copy flag, bit rate and peak handling, keeping the
 * channels and sample rate.
 */
#include "VeltrinCore/sound/AudioChoice.h"

#include <algorithm>

namespace veltrin {

namespace {

constexpr std::int64_t lowestRate = 32'000;
constexpr std::int64_t highestRate = 48'000;
constexpr std::int64_t monoCeiling = 96'000;

bool carriedAsItIs(const VideoProbe& probe) {
    return probe.audioIsAAC && probe.audioChannels <= 2;
}

bool passesThrough(const VideoProbe& probe, const VideoRules::Audio& rules) {
    // A bit rate below 1 counts as unknown and rules out the copy.
    return carriedAsItIs(probe) && probe.audioBitsPerSecond >= 1 &&
           probe.audioBitsPerSecond <= rules.passthroughMaxKbps * 1000;
}

}  // namespace

AudioChoice AudioChoice::decide(const VideoProbe& probe, const VideoRules::Audio& rules,
                                std::int64_t sourceRate) {
    const std::int64_t channels = probe.audioChannels < 2 ? 1 : 2;
    const std::int64_t rate =
        sourceRate <= 0 ? highestRate : std::clamp(sourceRate, lowestRate, highestRate);
    const std::int64_t bits = rules.kbps * 1000;
    return {passesThrough(probe, rules), channels, rate,
            channels == 1 ? std::min(bits, monoCeiling) : bits};
}

AudioChoice AudioChoice::fallback(const VideoProbe& probe, const VideoRules::Audio& rules,
                                  std::int64_t sourceRate) {
    auto choice = decide(probe, rules, sourceRate);
    choice.copy = carriedAsItIs(probe);
    // Raised after `decide` has applied the mono ceiling, so mono sound can exceed it here: 96,000
    // becomes 144,000 bit/s.
    choice.bitsPerSecond += choice.bitsPerSecond / 2;
    choice.peaksHeld = true;
    return choice;
}

}  // namespace veltrin
