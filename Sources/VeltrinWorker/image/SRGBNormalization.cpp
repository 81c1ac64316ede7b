#include "VeltrinWorker/image/SRGBNormalization.h"

#include <algorithm>
#include <cassert>
#include <exception>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/colour/ColourConversion.h"
#include "VeltrinMedia/colour/ColourProfile.h"
#include "VeltrinMedia/image/PNGWriter.h"

namespace veltrin {

namespace {

// Through premultiplied alpha and back, at 8 bits, as a bitmap with premultiplied alpha holds
// the colours and a PNG encoder restores them.
void roundTripPremultiplied(PixelBuffer& rgba) {
    for (std::size_t i = 0; i < rgba.bytes.size(); i += 4) {
        const unsigned alpha = rgba.bytes[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            const unsigned premultiplied = (rgba.bytes[i + c] * alpha + 127) / 255;
            rgba.bytes[i + c] = alpha == 0 ? 0
                                           : static_cast<std::uint8_t>(std::min(
                                                 255u, (premultiplied * 255 + alpha / 2) / alpha));
        }
    }
}

}  // namespace

PixelBuffer drawnInSRGB(const PixelBuffer& rgba, const std::string& iccProfile) {
    assert(rgba.channels == 4);
    auto profile = iccProfile.empty() ? std::nullopt : ColourProfile::fromICC(iccProfile);
    auto model = profile ? profile->model() : std::nullopt;
    if (model == ColourModel::rgb || model == ColourModel::gray)
        return ColourConversion::toSRGB(rgba, *profile, 1);
    return withSampleSize(rgba, 1);
}

void normalizedSRGBPNG(const PixelBuffer& rgba, const std::string& iccProfile,
                       const std::filesystem::path& to) {
    try {
        auto srgb = drawnInSRGB(rgba, iccProfile);
        roundTripPremultiplied(srgb);
        PNGWriter::write(srgb, to);
    } catch (const std::exception&) {
        throw VeltrinError(FailureKind::internal, "AVIF color normalization failed.");
    }
}

}  // namespace veltrin
