/*
 * Finds the highest absolute sample of either channel by hearing the stream at gain 1, releasing
 * each second once measured.
 */
#include "VeltrinMedia/sound/MixGain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "VeltrinMedia/sound/HeardSound.h"

namespace veltrin::MixGain {

namespace {

constexpr std::int64_t stretch = HeardSound::rate;  // samples heard at a time

float peakOf(const std::array<std::vector<float>, HeardSound::channels>& heard) {
    float peak = 0;
    for (const auto& channel : heard)
        for (float sample : channel)
            peak = std::max(peak, std::abs(sample));
    return peak;
}

}  // namespace

double peak(const std::filesystem::path& path, int stream, double from) {
    HeardSound sound(path, stream, from, 1);
    double highest = 0;
    // Samples already placed are still heard after the sound ends: with 80000 placed, stretches
    // start at 0, 32000 and 64000, and 96000 stops the loop.
    for (std::int64_t at = 0; !sound.ended() || at < sound.placed(); at += stretch) {
        highest = std::max<double>(highest, peakOf(sound.take(at, at + stretch)));
        sound.release(at + stretch);
    }
    return highest;
}

}  // namespace veltrin::MixGain
