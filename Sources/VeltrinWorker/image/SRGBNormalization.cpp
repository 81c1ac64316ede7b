#include "VeltrinWorker/image/SRGBNormalization.h"

#include <algorithm>
#include <exception>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/colour/ColourConversion.h"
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

void normalizedSRGBPNG(const PixelBuffer& rgba, const std::string& iccProfile,
                       const std::filesystem::path& to) {
    try {
        auto srgb = ColourConversion::drawnInSRGB(rgba, iccProfile);
        roundTripPremultiplied(srgb);
        PNGWriter::write(srgb, to);
    } catch (const std::exception&) {
        throw VeltrinError(FailureKind::internal, "AVIF color normalization failed.");
    }
}

}  // namespace veltrin
