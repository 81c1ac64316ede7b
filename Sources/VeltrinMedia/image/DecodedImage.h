#pragma once

#include <filesystem>
#include <optional>

#include "VeltrinMedia/colour/ColourProfile.h"
#include "VeltrinMedia/image/ImageProperties.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin {

// One decoded image with what its file says about it: the pixels as stored (orientation not
// applied) and the colours they are painted in.
struct DecodedImage {
    // RGBA with 8-bit samples; a gray image carries its gray value in red, green and blue.
    PixelBuffer pixels;
    // Width and height equal the pixels'. `iccProfile` is the image's colour space.
    ImageProperties properties;

    // The first image of `source`. Throws VeltrinError when it holds none or cannot be decoded.
    static DecodedImage firstOf(const ImageSource& source);

    // The only image of `file`. A file holding no readable image or several is refused in the
    // catalogue's words; one whose image does not decode throws its VeltrinError.
    static DecodedImage open(const std::filesystem::path& file);

    // Pixels known to be sRGB (no profile), with whether their file declares alpha.
    static DecodedImage inSRGB(PixelBuffer pixels, bool hasAlpha);

    int width() const { return pixels.width; }
    int height() const { return pixels.height; }
    bool hasAlpha() const { return properties.hasAlpha; }

    // The embedded profile; nothing when there is none or lcms2 cannot read it, and the pixels
    // are then taken as sRGB (gray of the same transfer for a gray image).
    std::optional<ColourProfile> colourSpace() const;
};

}  // namespace veltrin
