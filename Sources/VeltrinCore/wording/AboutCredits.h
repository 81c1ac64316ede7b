#pragma once

#include <string>

// What the About panel owes the outside programs Veltrin ships. Pure constants.
namespace veltrin::AboutCredits {

// Where the complete source of the shipped encoder build is offered: Debian's source package
// of exactly that version.
inline constexpr const char* sourceOffer =
    "https://sources.debian.org/src/x264/2:0.164.3095+gitbaee400-3/";

// The encoder's credit: its name and version, copyright, licence and the source offer.
const std::string& x264();

}  // namespace veltrin::AboutCredits
