#pragma once

#include <filesystem>

// The one gain for the whole of a copy's sound mixed from more channels than the copy carries, as
// the mix alone sets it (CopyGain lowers it further where AAC's copy of it would pass full scale):
// 1 when the mix of what plays from the copy's first picture on (SoundMix) peaks at `ceiling` or
// under, else as much less as brings its highest peak down to `ceiling`. Its peaks are those of
// the mix as the copy check hears it, up to 16 kHz, where AAC at the copy's rate stops: the
// waveform the copy rebuilds follows those, not the full band's. Found by hearing the whole sound
// once before the copy's is encoded, so that a loud moment lowers the whole track alike, never
// itself alone.
namespace veltrin::MixGain {

// 1 dB under full scale. What AAC rebuilds of a sound peaks higher than the sound, its noise
// adding to the waveform: measured at 128 kbit/s, by 0.1 to 0.8 dB for loud pink and white noise
// mixed from 5.1, 1 to 2.5 dB for pure tones and 5 to 7 for square waves at full scale. A decibel
// keeps a loud mix's copy under full scale but for such tones, and costs a mix under it at most
// that.
constexpr double ceiling = 0.891;  // -1 dBFS

// The highest peak of the sound of stream `stream` of the movie at `path` mixed to stereo, from
// `from` seconds of its timeline on. Throws what HeardSound throws.
double peak(const std::filesystem::path& path, int stream, double from);

// The gain that brings a mix peaking at `peak` to `ceiling`, 1 for one under it.
inline double of(double peak) {
    return peak > ceiling ? ceiling / peak : 1;
}

}  // namespace veltrin::MixGain
