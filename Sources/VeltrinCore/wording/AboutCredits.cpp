/*
 * Builds the encoder's credit on the first call, ending it with the header's source address, and
 * lends every caller that same string.
 */
#include "VeltrinCore/wording/AboutCredits.h"

namespace veltrin::AboutCredits {

const std::string& x264() {
    // The version here is repeated in sourceOffer, so change both together. The std::string
    // wrapper is needed because + cannot join a literal to a character pointer.
    static const std::string credit =
        std::string(
            "Video copies are encoded with x264 0.164.3095 baee400, copyright 2003-2022 "
            "the x264 project, as built by Debian (package x264 "
            "2:0.164.3095+gitbaee400-3). x264 is free software under the GNU General "
            "Public License, version 2 or later; its licence is in Notices/x264 among "
            "Veltrin's resources. Its complete source, and Debian's changes to it, are "
            "offered at ") +
        sourceOffer + ".";
    return credit;
}

}  // namespace veltrin::AboutCredits
