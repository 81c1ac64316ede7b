#include "VeltrinMedia/colour/SourceColour.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/ColourConversion.h"

namespace veltrin {

namespace {

constexpr std::array<std::uint8_t, 5> testLevels = {0, 64, 128, 191, 255};

PixelBuffer testStrip() {
    auto strip = PixelBuffer::make(125, 1, 4, 1);
    auto* pixel = strip.bytes.data();
    for (auto red : testLevels)
        for (auto green : testLevels)
            for (auto blue : testLevels) {
                *pixel++ = red;
                *pixel++ = green;
                *pixel++ = blue;
                *pixel++ = 255;
            }
    return strip;
}

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Names that promise sRGB (and are not a linear variant) or gray are trusted untested; so is
// no name at all.
bool isSuspicious(const std::string& profileName) {
    auto name = lowerCased(profileName);
    auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
    return !name.empty() && !has("gray") && (!has("srgb") || has("linear"));
}

}  // namespace

SourceColour sourceColour(ImageFormat format, const ImageProperties& image,
                          const std::string& profileName) {
    // A PQ or HLG transfer may be declared by CICP alone, without an embedded profile, so it is
    // looked at before the profile.
    if (image.usesBT2100Transfer)
        throw VeltrinError(FailureKind::refusal, Refusals::unsupportedColourMode);
    auto space = ColourProfile::fromICC(image.iccProfile);
    if (!space || image.model != ColourModel::rgb)
        return SourceColour::asIs();
    if ((format == ImageFormat::jpeg || isSuspicious(profileName)) && !convertsLikeSRGB(space))
        return SourceColour::convert(profileName.empty() ? "unnamed" : profileName);
    return SourceColour::asIs();
}

bool convertsLikeSRGB(const std::optional<ColourProfile>& space) {
    if (!space)
        return false;
    auto strip = testStrip();
    PixelBuffer drawn;
    try {
        drawn = ColourConversion::toSRGB(strip, *space, 1);
    } catch (const VeltrinError&) {
        return false;
    }
    return std::equal(strip.bytes.begin(), strip.bytes.end(), drawn.bytes.begin(),
                      [](std::uint8_t a, std::uint8_t b) { return std::abs(a - b) <= 3; });
}

}  // namespace veltrin
