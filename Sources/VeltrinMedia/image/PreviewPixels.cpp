/*
 * Opens an image file, holds the size its header states against its format's ceilings, and hands
 * out its first image for preview. The functions that return pixels call checkedProperties before
 * they ask the source to decode, then convert to sRGB with the file's ICC profile. uprightRegion
 * works in two coordinate systems, upright for the caller and stored for the decoder, and turns
 * its pixels last.
 */
#include "VeltrinMedia/image/PreviewPixels.h"

#include <algorithm>
#include <optional>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinCore/preview/Loupe.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/ColourConversion.h"
#include "VeltrinMedia/image/ImageIOError.h"
#include "VeltrinMedia/image/ImageType.h"
#include "VeltrinMedia/image/Orientation.h"

namespace veltrin::PreviewPixels {

namespace {

// A generic HEIF file is held to the HEIC ceilings, the format it is read as.
std::optional<ImageFormat> formatOf(const ImageSource& source) {
    const auto& type = source.typeIdentifier();
    if (!type)
        return std::nullopt;
    if (*type == ImageType::heif)
        return ImageFormat::heic;
    return imageFormatFromUTI(*type, std::nullopt);
}

int orientationOf(const ImageProperties& properties) {
    const int orientation = properties.orientation;
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// The casts drop any fraction, so the caller passes a rectangle already made integral.
PixelRegion wholePixels(const Rect& rect) {
    return {static_cast<int>(rect.minX()), static_cast<int>(rect.minY()),
            static_cast<int>(rect.width()), static_cast<int>(rect.height())};
}

}  // namespace

ImageProperties checkedProperties(const ImageSource& source) {
    const auto format = formatOf(source);
    // Without a known format there are no ceilings to check against, so such a file is refused
    // too.
    if (!format || source.imageCount() < 1)
        throw VeltrinError(FailureKind::refusal, Refusals::unreadableImage);
    auto properties = source.properties();
    // Widened to 64 bits before multiplying: 60,000 × 60,000 is 3.6 billion, beyond a 32-bit int.
    const std::int64_t width = properties.width;
    const std::int64_t height = properties.height;
    if (width < 1 || height < 1)
        throw VeltrinError(FailureKind::refusal, Refusals::unreadableImage);
    if (width * height > pixelCeiling(*format))
        throw VeltrinError(
            FailureKind::refusal,
            Refusals::tooManyPixels(width, height, title(*format), megapixelCeiling(*format)));
    // Catches long, thin images of modest area: 100,000 × 10 is only a million pixels.
    if (std::max(width, height) > sideCeiling(*format))
        throw VeltrinError(
            FailureKind::refusal,
            Refusals::sideTooLong(width, height, title(*format), sideCeiling(*format)));
    return properties;
}

StoredImage header(const std::filesystem::path& file) {
    const auto properties = checkedProperties(ImageSource::open(file));
    return {{double(properties.width), double(properties.height)}, orientationOf(properties)};
}

PixelBuffer thumbnail(const std::filesystem::path& file, int longEdge) {
    const auto source = ImageSource::open(file);
    const auto properties = checkedProperties(source);
    return ColourConversion::drawnInSRGB(source.thumbnail(longEdge), properties.iccProfile);
}

PixelBuffer uprightRegion(const std::filesystem::path& file, const Rect& region) {
    const auto source = ImageSource::open(file);
    const auto properties = checkedProperties(source);
    const Size stored{double(properties.width), double(properties.height)};
    const int orientation = orientationOf(properties);
    // Clipped while still upright, as the region is, then mapped to stored coordinates: with
    // orientation 6, a stored 4000 × 3000 image is clipped against 3000 × 4000.
    const auto upright = Rect::bounds(Loupe::orientedSize(stored, orientation));
    const auto raw =
        Loupe::rawRect(region.integral().intersection(upright), orientation, stored).integral();
    // A region wholly outside the image leaves nothing after the clip.
    if (raw.isEmpty())
        throw VeltrinError(FailureKind::refusal, ImageIOError::undecodable);
    auto pixels = source.decodeRegionRGBA8(wholePixels(raw));
    return Orientation::upright(ColourConversion::drawnInSRGB(pixels, properties.iccProfile),
                                orientation);
}

}  // namespace veltrin::PreviewPixels
