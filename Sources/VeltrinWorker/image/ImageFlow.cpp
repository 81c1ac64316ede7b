#include "VeltrinWorker/image/ImageFlow.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <utility>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/containers/HDRGainMap.h"
#include "VeltrinCore/containers/HEIFContainer.h"
#include "VeltrinCore/containers/PNGContainer.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/heif/HEICEncoder.h"
#include "VeltrinMedia/image/GainMap.h"
#include "VeltrinMedia/image/ImageType.h"
#include "VeltrinMedia/image/PNGProfileSize.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinPlatform/files/RandomAccessFile.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/image/ImagePreparation.h"
#include "VeltrinWorker/image/ImagePreview.h"
#include "VeltrinWorker/image/ImageQuality.h"
#include "VeltrinWorker/image/SourcePreparation.h"
#include "VeltrinWorker/image/hdr/HDRGainMaps.h"
#include "VeltrinWorker/image/jpeg/JPEGCandidates.h"
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/ladders/BalancedNextLadder.h"
#include "VeltrinWorker/ladders/LadderPipelineChecks.h"
#include "VeltrinWorker/ladders/LadderStage.h"
#include "VeltrinWorker/ladders/ModernCodecRuns.h"
#include "VeltrinWorker/ladders/PNGCodecRun.h"
#include "VeltrinWorker/ladders/PNGSqueeze.h"

namespace fs = std::filesystem;

namespace veltrin {

namespace {

// Seconds per megapixel of the HEIC encoder: libheif's x265 took 61 processor seconds for a
// 24-megapixel photograph mosaic at this quality, on an 8-core x86_64 machine under a load of
// 40 from other builds (a 48-megapixel HEIC job once took 114 s in all). Nothing can stop the
// encoder once it runs, so it is counted as a busy machine gives it: one processor.
constexpr double heicSecondsPerMegapixel = 2.5;

// The lossless rewrite of a failed JPEG is tried only while this much of the budget is left.
constexpr double losslessRewriteSeconds = 3;

// The first bytes of a file, at most `count`; fewer when it is shorter or cannot be read.
std::vector<std::uint8_t> headOf(const fs::path& file, std::size_t count) {
    std::error_code unknown;
    const auto size = fs::file_size(file, unknown);
    std::ifstream stream(file, std::ios::binary);
    std::vector<std::uint8_t> head(unknown ? 0 : std::min<std::uintmax_t>(size, count));
    stream.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(stream.gcount(), 0)));
    return head;
}

// A PNG whose profile inflates beyond any real one would make every decoder, ours and the
// tools', hold it whole in memory.
bool carriesOversizedProfile(const fs::path& png) {
    // A longer profile chunk is answered without its bytes, so twice the limit is enough.
    return PNGProfileSize::exceeds(headOf(png, 2 * PNGProfileSize::largestProfileBytes));
}

// One image job after its source was opened, checked and prepared.
class ImageRoute {
  public:
    ImageRoute(JobContext& job, PreparedImage prepared)
        : job_(job),
          format_(prepared.format),
          reference_(std::move(prepared.reference)),
          preparedPNG_(std::move(prepared.preparedPNG)),
          grayscale_(prepared.grayscale),
          sourceBytes_(prepared.sourceBytes),
          gainMaps_(std::move(prepared.gainMaps)),
          jpegReference_(std::move(prepared.jpeg)),
          output_(flowOutput(job, format_)) {}

    FlowProduct run() {
        switch (format_) {
            case ImageFormat::jpeg:
                return jpeg();
            case ImageFormat::webp:
            case ImageFormat::avif:
                return modern();
            case ImageFormat::png:
                return judged(encodePNG(job_, reference_, output_));
            case ImageFormat::heic:
                return heic();
        }
        throw VeltrinError(FailureKind::refusal, Refusals::unsupportedFormat);
    }

  private:
    FlowProduct kept(std::optional<std::string> disclosure) const {
        FlowProduct product(job_.input());
        product.disclosure = std::move(disclosure);
        product.grayscale = grayscale_;
        return product;
    }

    // For a JPEG, "jpeg-source.ppm" then holds the upright reference pixels.
    bool stagedPixels() const { return preparedPNG_.has_value(); }

    std::optional<ModernLossy> ladder() {
        return balancedNext(
            job_, format_, reference_.pixels, preparedPNG_, grayscale_, output_,
            pipelineLadderChecks(job_, jpegFlow_, jpegReference_, referenceRaster_));
    }

    FlowProduct jpeg() {
        if (!gainMaps_)
            return kept(std::string(HDRGainMap::heicNotKept));
        if (auto copy = ladder()) {
            if (!copy->isWritten())
                return kept(copy->sentence());
        } else if (!encodeJPEG(job_, jpegFlow_, reference_, jpegReference_, stagedPixels(),
                               sourceBytes_, output_)) {
            return kept(jpegFlow_.qualityDisclosure);
        }
        return finalJPEGCheck();
    }

    FlowProduct finalJPEGCheck() {
        const auto& disclosure = jpegFlow_.qualityDisclosure;
        if (!finalJPEGIsValid(job_, jpegFlow_, output_, jpegReference_, stagedPixels())) {
            removeQuietly(output_);
            if (stagedPixels() ||
                job_.secondsSinceStart() + losslessRewriteSeconds > job_.timeBudget())
                return kept(disclosure);
            const auto lossless = job_.scratch() / "global-jpeg-lossless.jpg";
            if (!optimizeJPEG(job_, jpegFlow_, job_.input(), lossless) ||
                fileSize(lossless) >= sourceBytes_) {
                removeQuietly(lossless);
                return kept(disclosure);
            }
            moveJPEG(jpegFlow_, lossless, output_);
        }
        if (!ReadySaving::isWorthPublishing(sourceBytes_, fileSize(output_), true) && disclosure) {
            removeQuietly(output_);
            return kept(disclosure);
        }
        return judged(std::nullopt);
    }

    FlowProduct modern() {
        auto copy = ladder();
        if (!copy) {
            copy = format_ == ImageFormat::webp
                       ? encodeWebPFromSource(job_, reference_, preparedPNG_, output_)
                       : encodeAVIF(job_, reference_, preparedPNG_, output_);
        }
        if (!copy->isWritten())
            return kept(copy->sentence());
        return judged(std::nullopt);
    }

    FlowProduct heic() {
        // Our HEIC encoder cannot write auxiliary images, so a copy would lose the gain map
        // that brightens the photo's highlights on an HDR screen; a map that cannot be read
        // could not be carried either.
        if (carriesGainMaps(job_.input()))
            return kept(std::string(HDRGainMap::heicNotKept));
        // The encoder runs inside the worker, where nothing can stop it: one that cannot end
        // within the budget is not started.
        if (!heicEncodeFits(job_.secondsSinceStart(), job_.timeBudget(), reference_.width(),
                            reference_.height()))
            return kept(job_.runState().stoppedByTime());
        // An alpha plane the source has not would only add bytes and false transparency.
        const bool sourceHasAlpha = SourcePreparation::source(job_.input()).properties().hasAlpha;
        HEICEncoder::write(reference_.pixels, output_, HEICEncoder::defaultQuality,
                           reference_.properties.iccProfile, sourceHasAlpha);
        return judged(std::nullopt);
    }

    // Whether the JPEG copy has the source's gain maps, if the source has any.
    bool copyCarriesGainMaps() const {
        return gainMaps_ && (gainMaps_->empty() || attachGainMaps(job_, *gainMaps_, output_));
    }

    // Why the output fails the common check, if it does.
    std::optional<std::string> failure() {
        return referenceRaster_.check(output_, std::string(uti(format_)),
                                      format_ == ImageFormat::png);
    }

    FlowProduct judged(std::optional<PNGRoute> route) {
        if (auto reason = failure()) {
            if (format_ != ImageFormat::png)
                throw VeltrinError(FailureKind::internal, *reason);
            // A PNG copy that fails is replaced by the working copy squeezed without loss, within
            // the limits of every squeeze.
            fs::remove(output_);
            fs::copy_file(job_.input(), output_);
            const auto limits = SqueezeLimits::of(job_);
            const auto level =
                losslessSqueezeLevel(std::int64_t{reference_.width()} * reference_.height(), 2);
            squeezePNG(job_, {"-o", std::to_string(level), "--", output_.string()},
                       limits.deadline(job_), limits);
            if (auto second = failure())
                throw VeltrinError(FailureKind::internal, *second);
            route = PNGRoute::lossless;
        }
        if (format_ == ImageFormat::heic &&
            !ReadySaving::isWorthPublishing(sourceBytes_, fileSize(output_), false)) {
            fs::remove(output_);
            return kept(std::nullopt);
        }
        // A copy without the source's gain map would dim its highlights on an HDR screen.
        if (format_ == ImageFormat::jpeg && !copyCarriesGainMaps()) {
            removeQuietly(output_);
            return kept(std::string(HDRGainMap::heicNotKept));
        }
        thumbnail(job_.input(), job_.scratch() / "before.png");
        thumbnail(output_, job_.scratch() / "after.png");
        FlowProduct product(output_);
        product.grayscale = grayscale_;
        if (format_ == ImageFormat::jpeg) {
            product.file = job_.scratch() / "result.jpg";
            moveJPEG(jpegFlow_, output_, product.file);
        } else if (format_ == ImageFormat::heic) {
            product.disclosure = std::string(HEICRecompression::published);
        }
        product.pngRoute = route;
        return product;
    }

    JobContext& job_;
    ImageFormat format_;
    DecodedImage reference_;
    std::optional<fs::path> preparedPNG_;
    bool grayscale_;
    std::int64_t sourceBytes_;
    // A JPEG source's gain maps, upright; nothing when one is there that cannot be read.
    std::optional<std::vector<GainMap>> gainMaps_;
    JPEGReference jpegReference_;
    // What the JPEG steps of a JPEG's copy share.
    JPEGFlowState jpegFlow_;
    fs::path output_;
    ReferenceRaster referenceRaster_{reference_};
};

}  // namespace

bool heicEncodeFits(double elapsed, double budget, std::int64_t width, std::int64_t height) {
    return elapsed + heicSecondsPerMegapixel * static_cast<double>(width * height) / 1e6 <= budget;
}

ImageSource openedWorkingCopy(const JobContext& job) {
    try {
        return SourcePreparation::source(job.input());
    } catch (const VeltrinError&) {
        if (ImageType::isOtherImageFormat(headOf(job.input(), 1024)))
            throw VeltrinError(FailureKind::refusal, Refusals::unsupportedFormat);
        throw;
    }
}

DecodedImage firstImage(const ImageSource& source, ImageFormat format) {
    try {
        return DecodedImage::firstOf(source);
    } catch (const VeltrinError& error) {
        if (error.kind() != FailureKind::refusal)
            throw;
        throw VeltrinError(FailureKind::damaged, Refusals::damaged(title(format)));
    }
}

FlowProduct keptForTime(const JobContext& job) {
    FlowProduct product(job.input());
    product.disclosure = job.runState().stoppedByTime();
    return product;
}

ImageFormat sourceFormat(const JobContext& job, const std::string& typeIdentifier) {
    std::optional<HEIFContainer> container;
    if (typeIdentifier == heifUTI || typeIdentifier == "public.heic") {
        if (auto bytes = contentsOf(job.input()))
            container = HEIFContainer::read(
                {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
    }
    const auto onlyHEVC =
        container ? std::optional(container->codesOnlyHEVC()) : std::optional<bool>();
    const auto format = imageFormatFromUTI(typeIdentifier, onlyHEVC);
    if (!format)
        throw VeltrinError(FailureKind::refusal, Refusals::unsupportedFormat);
    if (*format == ImageFormat::heic && container && container->isIncomplete())
        throw VeltrinError(FailureKind::damaged, Refusals::damaged("HEIC"));
    if (*format == ImageFormat::png && (PNGContainer::isIncomplete(RandomAccessFile(job.input())) ||
                                        carriesOversizedProfile(job.input())))
        throw VeltrinError(FailureKind::damaged, Refusals::damaged("PNG"));
    return *format;
}

ModernLossy encodeWebPFromSource(const JobContext& job, const DecodedImage& reference,
                                 const std::optional<fs::path>& prepared, const fs::path& output) {
    if (prepared)
        return encodeWebP(job, *prepared, reference, output);
    const auto decoded = job.scratch() / "decoded.png";
    if (!job.tools().tool("dwebp", {job.input().string(), "-o", decoded.string()}).succeeded())
        throw VeltrinError(FailureKind::damaged, Refusals::damaged("WebP"));
    return encodeWebP(job, decoded, reference, output);
}

fs::path flowOutput(const JobContext& job, ImageFormat format) {
    if (format == ImageFormat::jpeg)
        return job.scratch() / "jpeg-unvalidated.jpg";
    return job.scratch() / ("result." + std::string(fileExtension(format)));
}

ImageProperties measuredProperties(const JobContext& job, const ImageSource& source,
                                   ImageFormat format) {
    ImageProperties properties;
    try {
        properties = source.properties();
    } catch (const VeltrinError&) {
        job.refuseUnreadableDimensions();
    }
    // Our own reader read the header, and the file itself says it has no pixels.
    if (properties.width < 1 || properties.height < 1)
        throw VeltrinError(FailureKind::damaged, Refusals::damaged(title(format)));
    return properties;
}

FlowProduct image(JobContext& job) {
    return ImageRoute(job, prepareImage(job)).run();
}

}  // namespace veltrin
