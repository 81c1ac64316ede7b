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

double measure(const std::filesystem::path& path, int stream, double from) {
    HeardSound sound(path, stream, from, 1);
    double peak = 0;
    for (std::int64_t at = 0; !sound.ended() || at < sound.placed(); at += stretch) {
        peak = std::max<double>(peak, peakOf(sound.take(at, at + stretch)));
        sound.release(at + stretch);
    }
    return peak > ceiling ? ceiling / peak : 1;
}

}  // namespace veltrin::MixGain
