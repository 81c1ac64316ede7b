/*
 * Pairs each refusal reason with its sentence constant, so that the wording itself is kept in the
 * catalogue alone.
 */
#include "VeltrinCore/video/VideoRefusal.h"

#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

const char* sentence(VideoRefusal refusal) {
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new reason that has no sentence yet.
    switch (refusal) {
        case VideoRefusal::noVideo:
            return Refusals::videoNoPicture;
        case VideoRefusal::severalTracks:
            return Refusals::videoSeveralTracks;
        case VideoRefusal::tilted:
            return Refusals::videoTilted;
        case VideoRefusal::alpha:
            return Refusals::videoAlpha;
        case VideoRefusal::slowMotion:
            return Refusals::videoSlowMotion;
        case VideoRefusal::colour:
            return Refusals::videoColour;
        case VideoRefusal::olderColour:
            return Refusals::videoOlderColour;
        case VideoRefusal::timestamps:
            return Refusals::videoTimestamps;
        case VideoRefusal::tooSmall:
            return Refusals::videoTooSmall;
        case VideoRefusal::tooLong:
            return Refusals::videoTooLong;
        case VideoRefusal::noSetting:
            return Refusals::videoNoSetting;
        case VideoRefusal::alreadyLight:
            return Refusals::videoAlreadyLight;
    }
    // Reached only by a value outside the enumeration, which gets the same sentence as noVideo.
    return Refusals::videoNoPicture;
}

}  // namespace veltrin
