/*
 * Pairs pixels with their properties, either by decoding an ImageSource or by wrapping pixels
 * already at hand. open() checks the type and image count first, so a refused file is never
 * decoded.
 */
#include "VeltrinMedia/image/DecodedImage.h"

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

DecodedImage DecodedImage::firstOf(const ImageSource& source) {
    auto properties = source.properties();
    return {source.decodeRGBA8(), std::move(properties)};
}

DecodedImage DecodedImage::open(const std::filesystem::path& file) {
    const auto source = ImageSource::open(file);
    if (!source.typeIdentifier() || source.imageCount() < 1)
        throw VeltrinError(FailureKind::refusal, Refusals::unreadableImage);
    if (source.imageCount() > 1)
        throw VeltrinError(FailureKind::refusal, Refusals::animatedImage);
    return firstOf(source);
}

DecodedImage DecodedImage::inSRGB(PixelBuffer pixels, bool hasAlpha) {
    ImageProperties properties;
    // The size is read before the pixels are moved away below. The profile stays empty, which
    // stands for sRGB.
    properties.width = pixels.width;
    properties.height = pixels.height;
    properties.hasAlpha = hasAlpha;
    return {std::move(pixels), std::move(properties)};
}

std::optional<ColourProfile> DecodedImage::colourSpace() const {
    return ColourProfile::fromICC(properties.iccProfile);
}

}  // namespace veltrin
