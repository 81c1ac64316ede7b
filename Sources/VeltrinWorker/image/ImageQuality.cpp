/*
 * Judges an encoded copy in two stages: the file is reopened and its type and size compared, then
 * both images are drawn as small premultiplied rasters and compared pixel by pixel.
 * ReferenceRaster::check joins the stages and keeps its results under one mutex. A broken quality
 * limit comes back as a sentence, while a file that fails the first stage throws.
 */
#include "VeltrinWorker/image/ImageQuality.h"

#include <algorithm>
#include <cstdlib>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/quality/SSIM.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/ColourConversion.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/Resampler.h"
#include "VeltrinPlatform/files/FileDigest.h"

namespace veltrin {

namespace {

const char* const validationFailed = "Output image validation failed.";

}  // namespace

DecodedImage validatedImage(const std::filesystem::path& file, const std::string& type,
                            const DecodedImage& original) {
    const auto source = ImageSource::open(file);
    if (!source.typeIdentifier() || source.imageCount() < 1)
        throw VeltrinError(FailureKind::refusal, Refusals::unreadableImage);
    if (source.imageCount() > 1)
        throw VeltrinError(FailureKind::refusal, Refusals::animatedImage);
    if (source.typeIdentifier() != type)
        throw VeltrinError(FailureKind::internal, validationFailed);
    DecodedImage image;
    try {
        // Only the decode sits inside the try, so an error from opening the file keeps its own
        // wording.
        image = DecodedImage::firstOf(source);
    } catch (const VeltrinError&) {
        throw VeltrinError(FailureKind::internal, validationFailed);
    }
    if (image.width() != original.width() || image.height() != original.height())
        throw VeltrinError(FailureKind::internal, validationFailed);
    return image;
}

std::vector<std::uint8_t> raster(const DecodedImage& image) {
    const auto size = ComparisonRaster::size(image.width(), image.height());
    // The resampler weighs colours by alpha, as drawing into a premultiplied bitmap does.
    auto drawn = Resampler::resampled(
        ColourConversion::drawnInSRGB(image.pixels, image.properties.iccProfile),
        static_cast<int>(size.width), static_cast<int>(size.height));
    // Adding 127 rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100. At
    // alpha 0 the colour becomes 0, so differences hidden under full transparency don't count.
    for (std::size_t i = 0; i + 3 < drawn.bytes.size(); i += 4) {
        const unsigned alpha = drawn.bytes[i + 3];
        for (std::size_t c = 0; c < 3; ++c)
            drawn.bytes[i + c] =
                static_cast<std::uint8_t>((drawn.bytes[i + c] * alpha + 127) / 255);
    }
    return std::move(drawn.bytes);
}

const std::vector<std::uint8_t>& ReferenceRaster::get() {
    std::lock_guard guard(lock_);
    if (!raster_)
        raster_ = raster(reference_);
    // The reference stays valid after the lock is released, because the raster is never replaced
    // once set.
    return *raster_;
}

std::optional<std::string> ReferenceRaster::check(const std::filesystem::path& file,
                                                  const std::string& type, bool isPNG) {
    // The PNG flag belongs in the key because the same bytes may pass at an alpha limit of 12 and
    // fail at 1.
    const auto key = fileSHA256Hex(file) + "\n" + type + (isPNG ? "\npng" : "\nother");
    {
        // The lock must end with this block: get() below takes the same non-recursive mutex. Two
        // threads may therefore both check the same new file, and the later one stores its verdict
        // over the first.
        std::lock_guard guard(lock_);
        if (auto known = verdicts_.find(key); known != verdicts_.end())
            return known->second;
    }
    const auto candidate = validatedImage(file, type, reference_);
    auto verdict = imageQuality(candidate, get(), isPNG);
    std::lock_guard guard(lock_);
    verdicts_.insert_or_assign(key, verdict);
    return verdict;
}

std::optional<std::string> imageQuality(const DecodedImage& candidate,
                                        const std::vector<std::uint8_t>& reference, bool isPNG) {
    const auto drawn = raster(candidate);
    const int alphaLimit = isPNG ? 12 : 1;
    // Equal by contract; the shorter bounds the walk so a broken caller cannot read past either.
    const auto length = std::min(drawn.size(), reference.size()) / 4 * 4;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < length; i += 4) {
        if (std::abs(drawn[i + 3] - reference[i + 3]) > alphaLimit)
            return "Transparency changed beyond the allowed quality limit.";
        for (std::size_t c = 0; c < 3; ++c)
            sum += static_cast<std::uint64_t>(std::abs(drawn[i + c] - reference[i + c]));
    }
    const auto pixels = length / 4;
    // A mean of exactly 12 fails: over 100 pixels a sum of 3600 gives 3600 / 300 = 12 and is
    // refused, while 3599 passes.
    if (pixels > 0 && static_cast<double>(sum) / (static_cast<double>(pixels) * 3) >= 12)
        return "The compressed image differed too much from the original.";
    return std::nullopt;
}

}  // namespace veltrin
