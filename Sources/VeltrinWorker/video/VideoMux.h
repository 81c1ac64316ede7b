#pragma once

#include <filesystem>

#include "VeltrinCore/video/VideoRules.h"
#include "VeltrinMedia/video/MovieMux.h"
#include "VeltrinMedia/video/VideoSource.h"
#include "VeltrinWorker/video/EncodeContext.h"

// The mux step of a video job: the encoder's stream and the source's sound into one MP4.
namespace veltrin::VideoMux {

// The sound side failed; a copy without sound may still be made.
struct SoundFailed {};

// What the copy is to do with the source's sound: leave it out, copy its packets where the
// rules allow and whole packets can carry what the source plays (re-encode it otherwise), or
// re-encode it in any case; or, once the copy check refused it re-encoded so, fall back
// (AudioChoice::fallback): keep its packets as they are where an MP4 copy takes them and whole
// packets can carry what the source plays (re-encode it at the higher rate otherwise), or
// re-encode it at the higher rate in any case.
enum class SoundWay { leftOut, copiedWherePossible, encoded, keptWherePossible, encodedHigher };

// One attempt, writing `destination` (see MovieMux) with the source's sound, if it has any, as
// `sound` says, and telling how the copy carries it and at what gain. A failure writes "mux failed
// (audio|video): writer …, video reader …, audio reader …" to the log, then throws SoundFailed
// for the sound side and goes through EncodeFailure (line 142) for the picture side. The test
// hook "1" or "disk" fails the picture side after its 5th packet; "sound" writes copied sound
// 0.1 s late, "encoded-sound" sound re-encoded at the rules' rate, "all-sound" any sound.
MovieMux::Carried once(const EncodeContext& context, const std::filesystem::path& video,
                       const VideoSource& source, const VideoRules& rules,
                       std::int64_t fpsNumerator, std::int64_t fpsDenominator, double videoStart,
                       const std::filesystem::path& destination, SoundWay sound);

}  // namespace veltrin::VideoMux
