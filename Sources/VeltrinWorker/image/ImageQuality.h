#pragma once

#include <cstdint>
#include <filesystem>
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
// of a job against that reference draws it once. The reference must outlive it.
class ReferenceRaster {
  public:
    explicit ReferenceRaster(const DecodedImage& reference) : reference_(reference) {}
    const std::vector<std::uint8_t>& get() {
        if (!raster_)
            raster_ = raster(reference_);
        return *raster_;
    }

  private:
    const DecodedImage& reference_;
    std::optional<std::vector<std::uint8_t>> raster_;
};

// Nothing when `candidate`, drawn like raster(), stays within the limits against the original's
// raster `reference`; otherwise the sentence of the limit it broke. Alpha may move by 12 in a
// PNG and by 1 elsewhere at any pixel, and the mean colour difference must stay below 12. The
// candidate must have the original's size (validatedImage() ensures it).
std::optional<std::string> imageQuality(const DecodedImage& candidate,
                                        const std::vector<std::uint8_t>& reference, bool isPNG);

}  // namespace veltrin
