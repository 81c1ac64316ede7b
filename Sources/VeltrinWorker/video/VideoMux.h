#pragma once

#include <filesystem>

#include "VeltrinCore/video/VideoRules.h"
#include "VeltrinMedia/video/VideoSource.h"
#include "VeltrinWorker/video/EncodeContext.h"

// The mux step of a video job: the encoder's stream and the source's sound into one MP4.
namespace veltrin::VideoMux {

// The sound side failed; a copy without sound may still be made.
struct SoundFailed {};

// One attempt, writing `destination` (see MovieMux), with the source's sound when
// `includeAudio` and the source has any, copied when the rules allow and whole packets can
// carry what the source plays, re-encoded otherwise. A failure writes "mux failed
// (audio|video): writer …, video reader …, audio reader …" to the log, then throws SoundFailed
// for the sound side and goes through EncodeFailure (line 142) for the picture side. The test
// hook "1" or "disk" fails the picture side after its 5th packet.
void once(const EncodeContext& context, const std::filesystem::path& video,
          const VideoSource& source, const VideoRules& rules, std::int64_t fpsNumerator,
          std::int64_t fpsDenominator, double videoStart, const std::filesystem::path& destination,
          bool includeAudio);

}  // namespace veltrin::VideoMux
