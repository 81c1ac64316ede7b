#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinMedia/image/DecodedImage.h"

namespace veltrin {

// The common check of an encoded candidate: it must reopen as the expected type at the
// original's size, and, drawn small in sRGB, keep the original's transparency and colours.

// Reopens `file` and returns its image, decoded to 8-bit RGBA with its properties, when its
// type identifier is `type` ("public.png" …) and its image has `original`'s width and height.
// Throws "Output image validation failed." otherwise; a file holding no readable image or
// several is refused in the catalogue's words, and one that cannot be read throws the read error.
DecodedImage validatedImage(const std::filesystem::path& file, const std::string& type,
                            const DecodedImage& original);

// The comparison raster: the image drawn whole from its own colours into 8-bit sRGB RGBA with
// premultiplied alpha, at the size ComparisonRaster::size gives for it; rows of 4 × width bytes.
// Throws VeltrinError when its colours cannot be converted.
std::vector<std::uint8_t> raster(const DecodedImage& image);

// The comparison raster of one reference, drawn when first asked for and kept, so every check
// of a job against that reference draws it once; and the verdicts of the checks made against
// it, so a copy checked by the ladder is not decoded and drawn again when the image flow checks
// it before publishing. The reference must outlive it. Safe from several threads.
class ReferenceRaster {
  public:
    explicit ReferenceRaster(const DecodedImage& reference) : reference_(reference) {}
    const std::vector<std::uint8_t>& get();

    // What imageQuality() says of the image in `file`, reopened by validatedImage() as `type`
    // at the reference's size, against this raster. A file with the very bytes of one already
    // checked with the same type and limits gets that verdict without being read again; what
    // validatedImage() throws is thrown and never remembered.
    std::optional<std::string> check(const std::filesystem::path& file, const std::string& type,
                                     bool isPNG);

  private:
    const DecodedImage& reference_;
    std::mutex lock_;
    std::optional<std::vector<std::uint8_t>> raster_;             // guarded by lock_
    std::map<std::string, std::optional<std::string>> verdicts_;  // guarded by lock_
};

// Nothing when `candidate`, drawn like raster(), stays within the limits against the original's
// raster `reference`; otherwise the sentence of the limit it broke. Alpha may move by 12 in a
// PNG and by 1 elsewhere at any pixel, and the mean colour difference must stay below 12. The
// candidate must have the original's size (validatedImage() ensures it).
std::optional<std::string> imageQuality(const DecodedImage& candidate,
                                        const std::vector<std::uint8_t>& reference, bool isPNG);

}  // namespace veltrin
