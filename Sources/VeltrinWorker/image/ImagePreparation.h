#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinMedia/image/DecodedImage.h"
#include "VeltrinMedia/image/GainMap.h"
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"

namespace veltrin {

class JobContext;

// An image job's source opened, checked and turned into the reference every copy is judged
// against: what the worker's image route and the lab's ladder both start from, so that the
// rules the lab learns are the rules the worker applies.
struct PreparedImage {
    ImageFormat format;
    // The judged image: upright, in sRGB where the source's colours convert.
    DecodedImage reference;
    // The prepared PNG when the source was decoded again (for a JPEG, "jpeg-source.ppm" then
    // holds the same pixels); nothing when the working copy serves as it is.
    std::optional<std::filesystem::path> preparedPNG;
    bool grayscale = false;
    // The working copy's bytes before preparation, which may rewrite it.
    std::int64_t sourceBytes = 0;
    // A JPEG source's gain maps, upright (none for other formats); nothing when one is there
    // that cannot be read.
    std::optional<std::vector<GainMap>> gainMaps;
    // How the full-frame JPEG judge reads the reference pixels: a monochrome JPEG's own decode
    // is read as gray in the source's colour space when that space does not convert.
    JPEGReference jpeg;
};

// Opens the working copy, refuses what must not be touched (damaged, too many pixels, sides too
// long, more than 8 bits, CMYK) with the catalogue's sentence, checks that a JPEG decodes intact
// (the decode stays as the reference pixels, "jpeg-source.ppm" with its profile in
// "jpeg-source.icc", unless preparation turns or converts the source), and prepares the upright
// sRGB reference (SourcePreparation::prepare), turning a JPEG without loss only when it carries no
// gain map that jpegtran would drop. Throws VeltrinError with one sentence, and
// DecodeDeadline::Stopped when the job's time ran out while the source was decoded.
PreparedImage prepareImage(const JobContext& job);

}  // namespace veltrin
