/*
 * Converts an image to another format and decides whether the copy is worth handing back. The
 * source is first admitted under the plan and the size and colour limits, then a reference PNG is
 * obtained, and a route object encodes and judges the copy for the target. A route ends with the
 * published copy and its previews, with the untouched working copy and a sentence, or with an
 * exception. The staged files in the scratch folder link the steps, so the reference must be
 * prepared before the route runs.
 */
#include "VeltrinWorker/image/FormatConversion.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/containers/HDRGainMap.h"
#include "VeltrinCore/domain/ConversionPlan.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinCore/wording/Level.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/Orientation.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/image/ConversionReference.h"
#include "VeltrinWorker/image/ImageFlow.h"
#include "VeltrinWorker/image/ImagePreview.h"
#include "VeltrinWorker/image/ImageQuality.h"
#include "VeltrinWorker/image/SRGBNormalization.h"
#include "VeltrinWorker/image/SourcePreparation.h"
#include "VeltrinWorker/image/hdr/HDRGainMaps.h"
#include "VeltrinWorker/image/jpeg/JPEGCandidates.h"
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/ladders/ModernCodecRuns.h"
#include "VeltrinWorker/ladders/ModernLossySearch.h"
#include "VeltrinWorker/tools/PinnedTools.h"

namespace fs = std::filesystem;

namespace veltrin {

namespace {

// An empty refusal lets the conversion go on; otherwise the plan's own sentence reaches the user
// unchanged.
void refuseOnPlan(const ConversionPlan& plan) {
    if (auto sentence = plan.refusal())
        throw VeltrinError(FailureKind::refusal, *sentence);
}

// One conversion after its source was admitted and its reference decoded.
class ConversionRoute {
  public:
    // The job and the admitted source are held by reference and must outlive the route, while the
    // reference image is moved in and owned.
    ConversionRoute(JobContext& job, const AdmittedSource& source, ImageFormat target,
                    fs::path referencePNG, DecodedImage reference)
        : job_(job),
          source_(source),
          target_(target),
          referencePNG_(std::move(referencePNG)),
          reference_(std::move(reference)),
          output_(flowOutput(job, target)) {}

    // PNG and HEIC targets have no encoder here and fall through to the refusal, even if a caller
    // gets past the plan.
    FlowProduct run() {
        switch (target_) {
            case ImageFormat::webp:
                return webp();
            case ImageFormat::avif:
                return avif();
            case ImageFormat::jpeg:
                return jpeg();
            case ImageFormat::png:
            case ImageFormat::heic:
                break;
        }
        throw VeltrinError(FailureKind::refusal, Refusals::unsupportedFormat);
    }

  private:
    // Points the product at the working copy itself, so callers remove any rejected output first
    // and leave the input alone.
    FlowProduct kept(std::optional<std::string> disclosure) const {
        FlowProduct product(job_.input());
        product.disclosure = std::move(disclosure);
        return product;
    }

    // A more exact sentence from the encoder wins; without one, the target's general no-smaller
    // sentence is used.
    FlowProduct keptNoSmaller(const std::optional<std::string>& sentence) const {
        return kept(sentence.value_or(ConversionPlan::noSmallerCopy(target_)));
    }

    // Reads the copy from the path it is given, so it must run while the copy is still there:
    // before jpeg() moves it to its final name.
    void previews(const fs::path& copy) const {
        thumbnail(SourcePreparation::source(job_.input()), job_.scratch() / "before.png");
        thumbnail(SourcePreparation::source(copy), job_.scratch() / "after.png");
    }

    // The encoder takes the reference PNG as it is; only the AVIF route normalises the colours
    // again first.
    FlowProduct webp() {
        const auto copy = encodeWebP(job_, referencePNG_, reference_, output_);
        if (!copy.isWritten())
            return keptNoSmaller(copy.sentence());
        return finishedModernCopy();
    }

    FlowProduct avif() {
        // The normalised pixels go to a file of their own, because the reference PNG may be the
        // job's working copy.
        const auto normalized = job_.scratch() / "convert-normalized.png";
        normalizedSRGBPNG(reference_.pixels, reference_.properties.iccProfile, normalized);
        const auto candidate = encodeAVIFFromNormalizedPNG(job_, normalized, reference_);
        switch (candidate.kind) {
            case AVIFCandidate::Kind::accepted:
                // The accepted candidate has its own file name; finishedModernCopy() measures and
                // publishes the output path, so the file is moved there first.
                fs::rename(candidate.file, output_);
                return finishedModernCopy();
            case AVIFCandidate::Kind::refused:
                // A refused candidate ends the job with an error, unlike the two outcomes below,
                // which keep the original.
                throw VeltrinError(FailureKind::refusal,
                                   candidate.sentence.value_or(Refusals::encodeFailed("AVIF")));
            case AVIFCandidate::Kind::outsideRule:
                return keptNoSmaller(candidate.sentence);
            case AVIFCandidate::Kind::noSmaller:
                break;
        }
        return keptNoSmaller(std::nullopt);
    }

    // Expects the encoded copy at the output path. The size test comes before the previews, so
    // none are made for a copy that is thrown away.
    FlowProduct finishedModernCopy() {
        if (!ReadySaving::isWorthPublishing(fileSize(job_.input()), fileSize(output_), true)) {
            removeQuietly(output_);
            return keptNoSmaller(std::nullopt);
        }
        previews(output_);
        FlowProduct product(output_);
        product.disclosure = sourceHasHDR() ? HDRGainMap::publishedWithoutHDR(target_)
                                            : ConversionPlan::published(target_);
        return product;
    }

    // WebP and AVIF copies carry no gain map, so a source with one loses its HDR highlights.
    bool sourceHasHDR() const { return carriesGainMaps(job_.input()); }

    // Whether the JPEG copy brightens the HEIC source's highlights as the source does: it has
    // nothing to brighten, or its gain map went into the copy and renders the same.
    bool keepsSourceHDR() const {
        if (source_.format != ImageFormat::heic)
            return true;
        // No value means the maps could not be read, which counts as lost HDR; an empty list means
        // there was nothing to carry.
        const auto maps = uprightGainMaps(job_.input(), source_.orientation);
        if (!maps)
            return false;
        // This is more than a question: with maps present it attaches them to the output file. It
        // therefore has to run after the copy is written and before its final check.
        return maps->empty() || attachGainMaps(job_, *maps, output_);
    }

    JPEGReference jpegImage() const { return jpegReference(reference_, false); }

    // One judged candidate: 4:4:4 from the staged upright sRGB pixels, the sRGB profile
    // embedded.
    void encodeCandidate(int quality, const fs::path& destination) const {
        // Needs both staged files, which heicReference() writes when it is asked to stage for
        // JPEG.
        const auto scratch = job_.scratch();
        const auto ending = job_.tools().tool(
            "cjpeg",
            {"-quality", std::to_string(quality), "-sample", "1x1", "-tune-hvs-psnr",
             "-quant-table", "0", "-noovershoot", "-icc", (scratch / "jpeg-source.icc").string(),
             "-outfile", destination.string(), (scratch / "jpeg-source.ppm").string()});
        if (!ending.succeeded()) {
            // A failed run may leave a partial file, which must not be taken for a candidate.
            removeQuietly(destination);
            throw VeltrinError(FailureKind::internal, "JPEG encoding failed.");
        }
    }

    // Whether the search wrote a copy; otherwise the sentence to keep the original with.
    std::optional<FlowProduct> judgedJPEG() {
        // The search calls this for a candidate's score; the lambda captures the route, which
        // stays alive because the search finishes within this method.
        FullFrameJPEGCheck check{reference_, [this](const fs::path& candidate,
                                                    const fs::path& pixels, const DecodedImage&) {
                                     return globalJPEGScore(job_, jpegFlow_, candidate, pixels,
                                                            jpegImage(), std::nullopt);
                                 }};
        // Every candidate embeds this profile, so it can go only once the search is over, whether
        // it returned or threw.
        const auto removeProfile = [this] { removeQuietly(job_.scratch() / "jpeg-source.icc"); };
        ModernLossy copy = ModernLossy::kept();
        try {
            copy = modernLossy(
                job_, ModernQualitySearch::Codec::jpeg, referencePNG_, reference_.width(),
                reference_.height(), output_, check,
                [this](int quality, const fs::path& file) { encodeCandidate(quality, file); });
        } catch (...) {
            removeProfile();
            throw;
        }
        removeProfile();
        if (!copy.isWritten())
            return keptNoSmaller(copy.sentence());
        return std::nullopt;
    }

    // The order matters: write a copy, validate its pixels, attach the gain maps, check the
    // finished file, make the previews and only then move it to its final name.
    FlowProduct jpeg() {
        // Asked before any encoding, since a copy that cannot be measured could not be judged.
        if (!canMeasureGlobalJPEG(job_, reference_.width(), reference_.height()))
            return kept(unmeasuredDisclosure(job_));
        // With the pinned judge the quality search picks the copy; otherwise encodeJPEG() makes
        // it, with the source's size passed in. Past this branch both ways have left a file at the
        // output path.
        if (pinnedJudge(job_)) {
            if (auto keptOriginal = judgedJPEG())
                return *keptOriginal;
        } else if (!encodeJPEG(job_, jpegFlow_, reference_, jpegImage(), true,
                               fileSize(job_.input()), output_)) {
            return kept(std::string("Original kept · no JPEG copy met ") + Level::title +
                        "'s quality limit");
        }
        const auto copy = validatedImage(output_, "public.jpeg", reference_);
        // A reason here means the written copy does not hold up against the reference, which is
        // treated as an internal failure and not as a reason to keep the original.
        if (auto reason = imageQuality(copy, raster(reference_), false))
            throw VeltrinError(FailureKind::internal, *reason);
        // Lost HDR does not stop the conversion; it only changes the sentence chosen at the end.
        const bool hdrLost = !keepsSourceHDR();
        if (!finalJPEGIsValid(job_, jpegFlow_, output_, jpegImage(), true)) {
            removeQuietly(output_);
            return kept(jpegFlow_.qualityDisclosure);
        }
        previews(output_);
        FlowProduct product(job_.scratch() / "result.jpg");
        // The copy keeps its unvalidated name until this point, so a file called "result.jpg" has
        // passed the checks above. The shared JPEG state takes part in the move.
        moveJPEG(jpegFlow_, output_, product.file);
        product.disclosure = hdrLost ? HDRGainMap::publishedWithoutHDR(ImageFormat::jpeg)
                                     : ConversionPlan::published(ImageFormat::jpeg);
        return product;
    }

    JobContext& job_;
    const AdmittedSource& source_;
    ImageFormat target_;
    fs::path referencePNG_;
    DecodedImage reference_;
    // For a JPEG this is "jpeg-unvalidated.jpg"; for the other targets it is already the final
    // "result" name.
    fs::path output_;
    // What the JPEG steps of a copy in JPEG share.
    JPEGFlowState jpegFlow_;
};

}  // namespace

// Checks run from cheap to costly: the plan, the measured header, the limits and the colour mode
// come first, and the pixels are decoded only when all of them pass.
AdmittedSource admittedSource(const JobContext& job, const ImageSource& source,
                              ImageFormat target) {
    const auto format = sourceFormat(job, source.typeIdentifier().value_or(""));
    // Gray and alpha are passed as false because they are not known before the decode; convert()
    // asks the plan again with the real values.
    refuseOnPlan(ConversionPlan::decide(format, target, false, false));

    const auto properties = measuredProperties(job, source, format);
    // Widened to 64 bits so that the product of the two sides cannot overflow an int.
    const std::int64_t width = properties.width;
    const std::int64_t height = properties.height;
    // A HEIC photo may hold more pixels than the other formats allow; its copy may not.
    const auto pixelsFormat = format == ImageFormat::heic ? target : format;
    if (width * height > pixelCeiling(pixelsFormat))
        throw VeltrinError(FailureKind::refusal,
                           Refusals::tooManyPixels(width, height, title(pixelsFormat),
                                                   megapixelCeiling(pixelsFormat)));
    // The format with the lower ceiling is used for both the test and the sentence, so the message
    // names the limit that was broken. On equal ceilings the source format is named.
    const auto sideFormat = sideCeiling(target) < sideCeiling(format) ? target : format;
    if (std::max(width, height) > sideCeiling(sideFormat))
        throw VeltrinError(
            FailureKind::refusal,
            Refusals::sideTooLong(width, height, title(sideFormat), sideCeiling(sideFormat)));
    const int orientation = Orientation::normalized(properties.orientation);

    // Either condition is enough: a 10-bit RGB image and an 8-bit CMYK image are both refused.
    if (properties.bitsPerComponent > 8 || properties.model == ColourModel::cmyk)
        throw VeltrinError(FailureKind::refusal, Refusals::unsupportedColourMode);
    auto image = firstImage(source, format);
    auto colour = sourceColour(format, properties, properties.profileName);
    return {format, std::move(image), orientation, std::move(colour)};
}

// Ties the steps together: admit, ask the plan again, prepare the reference, validate it and run
// the route. It returns early when the plan finds nothing to convert.
FlowProduct convert(JobContext& job, ImageFormat target) {
    const auto source = openedWorkingCopy(job);
    const auto admitted = admittedSource(job, source, target);
    const bool grayscale = admitted.image.properties.model == ColourModel::gray;
    const auto plan =
        ConversionPlan::decide(admitted.format, target, grayscale, admitted.image.hasAlpha());
    refuseOnPlan(plan);
    // The image flow starts again from the working copy, so the decode made for admission is not
    // handed over; the limits checked above have still been applied.
    if (std::holds_alternative<ConversionPlan::Identity>(plan.value()))
        return image(job);

    std::optional<PreparedSource> prepared;
    // HEIC has to take this way, because referenceDecode() refuses it. For the other formats the
    // preparation may yield nothing, and the admitted image then stands as it is.
    if (admitted.format == ImageFormat::heic)
        prepared = heicReference(job, admitted.image, admitted.orientation, admitted.colour,
                                 target == ImageFormat::jpeg);
    else
        prepared = SourcePreparation::prepare(job, admitted.format, admitted.image,
                                              admitted.orientation, admitted.colour);
    // Whichever image is chosen sets what the reference PNG must match. Both owners live until the
    // end of the function, so the reference stays valid.
    const auto& referenceImage = prepared ? prepared->image : admitted.image;
    const auto preparedPNG = prepared ? prepared->png() : std::nullopt;
    // The format's decoder runs only when the preparation left no PNG; a prepared one already
    // holds the pixels to judge against.
    const auto referencePNG =
        preparedPNG ? *preparedPNG : referenceDecode(job, admitted.format, referenceImage);
    // The route works with the pixels read back from this PNG and not with the admitted decode, so
    // the encoder's input and the yardstick for its copy come from one file.
    auto reference = validatedImage(referencePNG, "public.png", referenceImage);
    return ConversionRoute(job, admitted, target, referencePNG, std::move(reference)).run();
}

}  // namespace veltrin
