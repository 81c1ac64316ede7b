/*
 * Maps a colour class to a string literal that callers must not free; a value outside the
 * enumeration falls through to "unproven".
 */
#include "VeltrinCore/video/VideoProbe.h"

namespace veltrin {

const char* caseName(VideoProbe::Colour colour) {
    switch (colour) {
        case VideoProbe::Colour::sdr709:
            return "sdr709";
        case VideoProbe::Colour::hlg:
            return "hlg";
        case VideoProbe::Colour::unproven:
            return "unproven";
        case VideoProbe::Colour::older:
            return "older";
    }
    return "unproven";
}

}  // namespace veltrin
