#pragma once

#include <filesystem>

#include "VeltrinCore/sound/AudioChoice.h"

// The one gain a copy's sound encoded anew is mixed at, decided here alone for the copy and for
// whatever hears its source as the copy's, so that both hear the same: 1 where the copy carries as
// many channels as the source or more (its sound plays as the source's does); else MixGain's,
// which brings the mix's loudest moment 1 dB under full scale, lowered further where AAC's copy of
// the mix at that gain, decoded, would still pass full scale. AAC rebuilds a loud sound with its
// noise added to the waveform, the most in its first frames, where the encoder starts on a loud
// sound out of silence with nothing of it heard before (1 to 2.3 dB over the peak the gain gives
// the mix, measured on loud tones and white noise mixed from 5.1), and for pure tones and square
// waves. So a mix that peaks within 10 dB of full scale is encoded once to hear, and again at a
// gain lowered by as much as the copy passes 1 dB under full scale, up to three times: the copy,
// made of the same samples at the same gain, plays exactly as the last one heard did.
namespace veltrin::CopyGain {

// The gain of the copy's sound of stream `stream` of the movie at `path`, encoded as `choice`
// says from `videoStart` for `seconds` at most (as EncodedSound makes it). Throws what
// EncodedSound and HeardSound throw.
double of(const std::filesystem::path& path, int stream, const AudioChoice& choice,
          double videoStart, double seconds);

}  // namespace veltrin::CopyGain
