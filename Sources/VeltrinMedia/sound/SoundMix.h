#pragma once

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

struct SwrContext;

// How a movie's sound is mixed to fewer channels, in one place for the copy's sound encoded anew
// and for the copy check that hears the source's: as a listener of the source hears it on that
// many speakers, by FFmpeg's own downmix as its command line gives it in floating point (the
// centre and the surround channels at -3 dB into the front ones, the low-frequency channel left
// out), unscaled, so that the copy plays as loud as the source does in a player; then
// multiplied by one gain for the whole sound (MixGain), which lowers a mix whose peaks would pass
// full scale just as far as they need. Fewer channels or as many are left as they are: mono plays
// at -3 dB on each of two speakers.
namespace veltrin::SoundMix {

// A resampler from the sound of `piece` (its layout, format and rate) to `layout` in `format` at
// `rate`, mixed as above and multiplied by `gain` (in (0, 1]); its options set but not
// initialised, so that the caller may set more before `swr_init`. The caller owns it (`swr_free`).
// Throws std::runtime_error with FFmpeg's text when it cannot be made.
SwrContext* resampler(const AVFrame* piece, const AVChannelLayout& layout, AVSampleFormat format,
                      int rate, double gain);

}  // namespace veltrin::SoundMix
