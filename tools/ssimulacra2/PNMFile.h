#pragma once

#include <span>
#include <string>

#include "ssimulacra2/PixelImage.h"

namespace veltrin::ssimulacra2 {

// True when the bytes begin like a binary PPM ("P6") or PGM ("P5").
bool looksLikePNM(std::span<const char> bytes);

// Decodes a binary PPM or PGM with a maxval of 1...65535 (two big-endian bytes a sample above
// 255); comments in the header are allowed. With a maxval of 255 the samples are read in place:
// the image's `bytes` point into `bytes`, which the caller keeps for as long as the image (as its
// byteOwner). Throws JudgeError naming `name` for a bad header, missing pixel data or a sample
// above the maxval.
PixelImage decodePNM(std::span<const char> bytes, const std::string& name);

}  // namespace veltrin::ssimulacra2
