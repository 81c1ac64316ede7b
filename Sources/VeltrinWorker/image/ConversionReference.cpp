/*
 * Produces the PNG or prepared pixels that a converted copy is measured against, by running the
 * source format's command-line decoder in the job's scratch folder. HEIC has its own entry, which
 * checks the decoder's log and size before handing the pixels on to be made upright; the other
 * formats go through one switch that ends in a PNG path. A decoder that fails is reported as a
 * damaged source, while trouble with the staged results is reported as internal.
 */
#include "VeltrinWorker/image/ConversionReference.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/containers/HEIFDecoderLog.h"
#include "VeltrinCore/domain/ConversionPlan.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/ColourProfile.h"
#include "VeltrinMedia/image/Orientation.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinPlatform/files/AtomicFile.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinWorker/image/ImageQuality.h"
#include "VeltrinWorker/image/SRGBNormalization.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/tools/PPMFile.h"

namespace fs = std::filesystem;

namespace veltrin {

namespace {

// Removes a temporary decode on every way out; a leftover only costs scratch space.
class Temporary {
  public:
    explicit Temporary(fs::path file) : file_(std::move(file)) {}
    ~Temporary() {
        // The error code overload keeps remove() from throwing out of a destructor, which could
        // end the process during unwinding. A file that was never created is no error either.
        std::error_code ignored;
        fs::remove(file_, ignored);
    }
    // A second owner of the same path would delete the file while the first still needs it.
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    const fs::path& path() const { return file_; }

  private:
    fs::path file_;
};

// Only the tool's exit status is judged here; the callers read the output file themselves or pass
// its path on.
void decode(const JobContext& job, const std::string& tool, const std::vector<std::string>& args,
            const char* formatTitle) {
    if (!job.tools().tool(tool, args).succeeded())
        throw VeltrinError(FailureKind::damaged, Refusals::damaged(formatTitle));
}

fs::path decodedJPEG(const JobContext& job, const DecodedImage& reference) {
    // Owned before djpeg starts, so that a partly written file is also removed when the decode
    // throws.
    const Temporary ppm(job.scratch() / "convert-source.ppm");
    decode(job, "djpeg", {"-rgb", "-outfile", ppm.path().string(), job.input().string()}, "JPEG");
    const auto png = job.scratch() / "convert-source.png";
    try {
        const auto rgba = PPMFile::read(ppm.path(), reference.width(), reference.height());
        // djpeg's colours are taken as sRGB as they come; the PNG has no alpha.
        auto rgb = PixelBuffer::make(reference.width(), reference.height(), 3, 1);
        const auto pixels = rgba.pixels();
        // Drops every fourth byte: the pixel at input bytes 8 to 11 lands in output bytes 6 to 8.
        // Both offsets must advance together, or the colours shift.
        for (std::size_t i = 0, o = 0; i < pixels.size(); i += 4, o += 3) {
            rgb.bytes[o] = pixels[i];
            rgb.bytes[o + 1] = pixels[i + 1];
            rgb.bytes[o + 2] = pixels[i + 2];
        }
        PNGWriter::write(rgb, png);
    } catch (const std::exception&) {
        // The decode above stays outside this try block, so a damaged JPEG keeps its own sentence
        // and only reading the PPM or writing the PNG ends here.
        throw VeltrinError(FailureKind::internal, "Could not stage the decoded JPEG.");
    }
    return png;
}

}  // namespace

// Runs the decoder, reads its log, checks the size, fills in a missing profile and only then
// prepares the upright pixels. The checks come first so that no staged file is made from a decode
// that was refused.
PreparedSource heicReference(const JobContext& job, const DecodedImage& image, int orientation,
                             const SourceColour& colour, bool stagingJPEG) {
    const auto decoder = job.tools().referenceHEIFDecoder(job.settings().heifDecoder);
    if (!decoder)
        throw VeltrinError(FailureKind::refusal, ConversionPlan::heicHasNoReferenceDecoder);
    const Temporary decoded(job.scratch() / "heif-dec.png");
    if (!job.tools()
             .toolAt(*decoder, {"--quiet", "-C", "nn", "--png-compression-level", "1",
                                job.input().string(), decoded.path().string()})
             .succeeded())
        throw VeltrinError(FailureKind::damaged, Refusals::damaged("HEIC"));
    // heif-dec may exit 0 after concealing damage; only its log tells.
    if (HEIFDecoderLog::reportsDamage(contentsOf(job.scratch() / "codec.log").value_or("")))
        throw VeltrinError(FailureKind::damaged, Refusals::damaged("HEIC"));

    auto reference = SourcePreparation::decodedNow(decoded.path());
    // The decoder's output is already turned, so the expected sides are swapped for orientations
    // that exchange them: a 4000 by 3000 source with such an orientation must come back as 3000 by
    // 4000.
    const bool turned = Orientation::swapsSides(orientation);
    const int width = turned ? image.height() : image.width();
    const int height = turned ? image.width() : image.height();
    if (reference.width() != width || reference.height() != height ||
        reference.properties.bitsPerComponent != 8)
        throw VeltrinError(FailureKind::internal, "Output image validation failed.");
    // heif-dec may leave the colour profile out; the source's own one describes these pixels.
    if (!image.properties.iccProfile.empty() &&
        reference.properties.model == image.properties.model)
        reference.properties.iccProfile = image.properties.iccProfile;

    // Without a staging path, the preparation below is asked for no PPM.
    const auto staging =
        stagingJPEG ? std::optional(job.scratch() / "jpeg-source.ppm") : std::nullopt;
    // Orientation 1 is passed because the pixels are already upright; the source's own value would
    // turn them a second time.
    auto prepared =
        SourcePreparation::uprightPNG(job, reference, 1, colour.converts(), colour, staging);
    // The JPEG encoder is given this profile together with the staged pixels, so an empty one
    // stops the job here rather than at the first candidate.
    if (stagingJPEG) {
        const auto icc = ColourProfile::sRGB().iccData();
        if (icc.empty())
            throw VeltrinError(FailureKind::internal, "Could not stage the decoded HEIC.");
        writeAtomically(job.scratch() / "jpeg-source.icc", icc);
    }
    return prepared;
}

// Each case leaves a PNG that outlives the call, because the caller opens the returned path
// afterwards. For a PNG that path is the working copy, so it must not be changed or removed.
fs::path referenceDecode(const JobContext& job, ImageFormat format, const DecodedImage& reference) {
    const auto scratch = job.scratch();
    const auto input = job.input().string();
    switch (format) {
        case ImageFormat::png:
            return job.input();
        case ImageFormat::jpeg:
            return decodedJPEG(job, reference);
        case ImageFormat::webp: {
            const auto png = scratch / "convert-source.png";
            decode(job, "dwebp", {input, "-o", png.string()}, "WebP");
            return png;
        }
        case ImageFormat::avif: {
            const auto faithful = scratch / "convert-faithful.png";
            decode(job, "avifdec", {"--depth", "8", input, faithful.string()}, "AVIF");
            // avifdec's PNG still has the source's colours, so it is validated against the
            // expected image first and its pixels are then rewritten in sRGB under the name the
            // other formats use.
            const auto decoded = validatedImage(faithful, "public.png", reference);
            const auto png = scratch / "convert-source.png";
            normalizedSRGBPNG(decoded.pixels, decoded.properties.iccProfile, png);
            return png;
        }
        case ImageFormat::heic:
            // HEIC leaves the switch for the refusal below; its reference comes from
            // heicReference().
            break;
    }
    throw VeltrinError(FailureKind::refusal, ConversionPlan::heicHasNoReferenceDecoder);
}

}  // namespace veltrin
