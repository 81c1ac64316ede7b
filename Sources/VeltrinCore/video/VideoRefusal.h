#pragma once

namespace veltrin {

// Why no share copy is made of a video; each reason carries its catalogue sentence.
enum class VideoRefusal {
    noVideo,
    severalTracks,
    tilted,
    alpha,
    slowMotion,
    colour,
    olderColour,
    timestamps,  // pictures further apart than any believable picture
    tooSmall,
    tooLong,
    noSetting,
    alreadyLight,
};

// The refusal catalogue's sentence for the reason, character for character.
const char* sentence(VideoRefusal refusal);

}  // namespace veltrin
