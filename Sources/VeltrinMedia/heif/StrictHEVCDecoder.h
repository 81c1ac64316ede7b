#pragma once

#include <libheif/heif.h>

namespace veltrin::StrictHEVCDecoder {

// The message of the decoding error a damaged HEVC stream gives once the strict decoder is in
// use; the reader answers it with the damaged-HEIC refusal.
inline constexpr const char* corruptStream = "corrupt HEVC stream";
// Puts, once per process and before any HEVC image is decoded, a libheif HEVC decoder over
// libde265 in front of libheif's own: it decodes the same pixels but fails a picture whose
// stream libde265 reports broken (a slice that ends early, a header out of range…), which
// libheif's own decoder passes on as if whole; and it fails every picture (each tile of a grid)
// once a DecodeDeadline has passed, checked before it and between the units of its stream.
// Safe from any thread.
void use();
// Throws DecodeDeadline::Stopped when libheif's `error` is this decoder failing a picture
// because a DecodeDeadline has passed.
void throwIfStopped(const heif_error& error);

}  // namespace veltrin::StrictHEVCDecoder
