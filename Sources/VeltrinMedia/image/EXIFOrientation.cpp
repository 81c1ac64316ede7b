#include "VeltrinMedia/image/EXIFOrientation.h"

#include "VeltrinCore/containers/TIFFBytes.h"

namespace veltrin {

namespace {

constexpr std::uint16_t orientationTag = 0x0112;
constexpr std::uint16_t shortType = 3;

}  // namespace

std::optional<int> exifOrientation(std::span<const std::uint8_t> exif) {
    auto tiff = TIFFBytes::exif(exif);
    auto directory = tiff ? tiff->firstDirectory() : std::nullopt;
    auto found = directory ? tiff->entry(*directory, orientationTag) : std::nullopt;
    if (!found || found->type != shortType)
        return std::nullopt;
    // A short value sits in the first two bytes of the value field.
    auto value = tiff->read(found->at + 8, 2);
    if (!value || *value < 1 || *value > 8)
        return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace veltrin
