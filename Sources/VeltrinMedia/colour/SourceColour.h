#pragma once

#include <optional>
#include <string>

#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinMedia/colour/ColourProfile.h"
#include "VeltrinMedia/image/ImageProperties.h"

namespace veltrin {

// Whether an image source's pixels may serve as they are, or must first be converted to sRGB.
struct SourceColour {
    // The embedded profile's name for the refusal sentence, "unnamed" when the image carries
    // none; nothing when the pixels are used in their own colours.
    std::optional<std::string> conversionName;

    static SourceColour asIs() { return {}; }
    static SourceColour convert(std::string profileName) { return {std::move(profileName)}; }
    bool converts() const { return conversionName.has_value(); }

    bool operator==(const SourceColour&) const = default;
};

// The colour decision for the first image of a source. An image without a colour space, with
// a non-RGB model, or (save for a JPEG, which is always tested) whose profile name contains
// "srgb" but not "linear", contains "gray" or is empty, is used as it is; any other is
// converted unless its profile behaves like sRGB. Throws the refusal for HDR colours when the
// image uses a PQ or HLG transfer.
SourceColour sourceColour(ImageFormat format, const ImageProperties& image,
                          const std::string& profileName);

// True when drawing every mix of the levels 0, 64, 128, 191 and 255 of red, green and blue from
// `space` into sRGB moves no byte by more than 3; false without a space or a conversion.
bool convertsLikeSRGB(const std::optional<ColourProfile>& space);

}  // namespace veltrin
