#pragma once

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

struct SwrContext;

// How a movie's sound is mixed to fewer channels, in one place for the copy's sound encoded anew
// and for the copy check that hears the source's: as a listener of the source hears it on that
// many speakers, by FFmpeg's own downmix (the centre and the surround channels at -3 dB into the
// front ones, the low-frequency channel left out) scaled, as FFmpeg scales it for a player's
// 16-bit output, so that no mixed channel can go past full scale. Unscaled, five loud channels
// mixed into two go past it, and an encoder that clips them makes a copy quieter than its source.
// Fewer channels or as many are left as they are: mono plays at -3 dB on each of two speakers.
namespace veltrin::SoundMix {

// A resampler from the sound of `piece` (its layout, format and rate) to `layout` in `format` at
// `rate`, mixed as above; its options set but not initialised, so that the caller may set more
// before `swr_init`. The caller owns it (`swr_free`). Throws std::runtime_error with FFmpeg's
// text when it cannot be made.
SwrContext* resampler(const AVFrame* piece, const AVChannelLayout& layout, AVSampleFormat format,
                      int rate);

}  // namespace veltrin::SoundMix
