#include "VeltrinWorker/image/ImagePreparation.h"

#include <algorithm>
#include <utility>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/SourceColour.h"
#include "VeltrinMedia/image/Orientation.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/image/ImageFlow.h"
#include "VeltrinWorker/image/SourcePreparation.h"
#include "VeltrinWorker/image/hdr/HDRGainMaps.h"
#include "VeltrinWorker/image/jpeg/JPEGCandidates.h"
#include "VeltrinWorker/job/JobContext.h"

namespace veltrin {

namespace {

// Refuses an image over the format's pixel count or side length.
void requireAcceptedSize(ImageFormat format, std::int64_t width, std::int64_t height) {
    if (width * height > pixelCeiling(format))
        throw VeltrinError(
            FailureKind::refusal,
            Refusals::tooManyPixels(width, height, title(format), megapixelCeiling(format)));
    if (std::max(width, height) > sideCeiling(format))
        throw VeltrinError(FailureKind::refusal, Refusals::sideTooLong(width, height, title(format),
                                                                       sideCeiling(format)));
}

}  // namespace

PreparedImage prepareImage(const JobContext& job) {
    auto source = openedWorkingCopy(job);
    const auto format = sourceFormat(job, source.typeIdentifier().value_or(""));
    const auto properties = measuredProperties(job, source, format);
    requireAcceptedSize(format, properties.width, properties.height);
    const int orientation = Orientation::normalized(properties.orientation);
    if (properties.bitsPerComponent > 8 || properties.model == ColourModel::cmyk)
        throw VeltrinError(FailureKind::refusal, Refusals::unsupportedColourMode);
    auto decoded = firstImage(source, format);
    // The decode that proves a JPEG intact is the one its ladder and searches judge against.
    const auto sourcePixels = job.scratch() / "jpeg-source.ppm";
    const auto sourceProfile = job.scratch() / "jpeg-source.icc";
    if (format == ImageFormat::jpeg)
        job.requireIntactJPEG(sourcePixels, sourceProfile);

    const auto colour = sourceColour(format, properties, properties.profileName);
    const bool grayscale = properties.model == ColourModel::gray;
    // Taken before preparation, which may rewrite the working copy.
    const auto sourceBytes = fileSize(job.input());
    auto gainMaps = format == ImageFormat::jpeg ? uprightGainMaps(job.input(), orientation)
                                                : std::vector<GainMap>{};
    const bool turnLosslessly = gainMaps && gainMaps->empty();
    auto prepared =
        SourcePreparation::prepare(job, format, decoded, orientation, colour, turnLosslessly);
    if (format == ImageFormat::jpeg && prepared &&
        prepared->kind == PreparedSource::Kind::restaged) {
        // The working copy was turned: its old decode no longer holds its pixels.
        removeQuietly(sourcePixels);
        removeQuietly(sourceProfile);
    }
    auto preparedPNG = prepared ? prepared->png() : std::nullopt;
    auto reference = prepared ? std::move(prepared->image) : std::move(decoded);
    auto jpeg = jpegReference(reference, grayscale);
    // djpeg paints a monochrome JPEG's pixels in its own gray space, which the reference keeps
    // unless its colours were converted.
    if (format == ImageFormat::jpeg && grayscale && !colour.converts())
        jpeg = {jpeg.width, jpeg.height, properties.iccProfile, true};
    return {format,      std::move(reference), std::move(preparedPNG), grayscale,
            sourceBytes, std::move(gainMaps),  std::move(jpeg)};
}

}  // namespace veltrin
