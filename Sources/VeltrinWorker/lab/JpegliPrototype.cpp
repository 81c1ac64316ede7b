/*
 * Encodes one JPEG with a given encoder program, for trying that encoder outside the normal job.
 * The input is copied to the scratch folder, decoded, brought to sRGB where its profile calls for
 * it and staged as a PPM file, which the encoder turns into the result. Each step leaves its file
 * in the scratch folder for the next, so their order is fixed.
 */
#include "VeltrinWorker/lab/JpegliPrototype.h"

#include <unistd.h>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/colour/ColourConversion.h"
#include "VeltrinMedia/image/DecodedImage.h"
#include "VeltrinMedia/image/ImageIOError.h"
#include "VeltrinMedia/image/ImageType.h"
#include "VeltrinPlatform/processes/ProcessEnvironment.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/image/SourcePreparation.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/tools/PPMFile.h"

namespace veltrin {

namespace {

const char* const notStaged = "Could not stage pixels for the encoder.";

// Both tests are needed, because a folder can pass X_OK as well. Links are followed, so a link to
// a program is accepted.
bool isExecutableFile(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) && access(file.c_str(), X_OK) == 0;
}

// Lets a missing result count as an empty one, so the caller needs a single test for both.
std::int64_t sizeOrZero(const std::filesystem::path& file) {
    try {
        return fileSize(file);
    } catch (const std::exception&) {
        return 0;
    }
}

// The first image in sRGB, as the encoder expects its pixels.
PixelBuffer sRGBPixels(const ImageSource& jpeg) {
    DecodedImage image;
    try {
        image = DecodedImage::firstOf(jpeg);
    } catch (const VeltrinError&) {
        throw VeltrinError(FailureKind::refusal, ImageIOError::undecodable);
    }
    // Without a colour space there is nothing to convert from, and the pixels go on unchanged.
    auto space = image.colourSpace();
    // The decoder already turned CMYK into RGB, so a CMYK profile no longer describes them.
    if (!space || image.properties.model == ColourModel::cmyk)
        return std::move(image.pixels);
    try {
        return ColourConversion::toSRGB(image.pixels, *space, 1);
    } catch (const VeltrinError&) {
        throw VeltrinError(FailureKind::internal, notStaged);
    }
}

// Runs the encoder in the worker's process group, so the supervisor's limits reach it too, and
// with the worker's own environment: a person tuning the encoder may set what it reads there.
ProcessEnding encode(ProcessRunner& runner, const std::filesystem::path& encoder,
                     const std::filesystem::path& staged, const std::filesystem::path& result,
                     const std::filesystem::path& log) {
    ChildProcess child;
    child.program = encoder;
    // Input and output come first, then the fixed tuning: chroma at full resolution and quality
    // 90.
    child.arguments = {staged.string(), result.string(), "--chroma_subsampling=444", "-q", "90"};
    child.output = log;
    child.environment = processEnvironmentEntries();
    child.ownGroup = false;
    try {
        // An ending that is returned may still be a failed one; the caller tests it with
        // succeeded().
        return runner.run(child);
    } catch (const ProcessError& error) {
        if (error.kind() == ProcessError::Kind::cannotStart)
            throw VeltrinError(FailureKind::internal, "Could not start cjpegli.");
        throw VeltrinError(FailureKind::internal, "Codec exited unexpectedly.");
    }
}

}  // namespace

WorkerResult encodeJpegliPrototype(const JobContext& job, const std::filesystem::path& encoder) {
    if (!isExecutableFile(encoder))
        throw VeltrinError(FailureKind::internal, "Required codec cjpegli is unavailable.");
    const auto originalBytes = fileSize(job.request().input);
    // With no options given, copy_file throws when the target already exists, so an earlier
    // working copy is never overwritten.
    std::filesystem::copy_file(job.request().input, job.input());
    auto jpeg = SourcePreparation::source(job.input());
    if (jpeg.typeIdentifier() != ImageType::jpeg)
        throw VeltrinError(FailureKind::internal, "jpegli prototype accepts a one-frame JPEG.");
    const auto staged = job.scratch() / "jpegli-source.ppm";
    const auto result = job.scratch() / "result.jpg";
    {
        // The inner block frees the decoded pixels before the encoder starts, so they do not take
        // up memory while it runs.
        auto pixels = sRGBPixels(jpeg);
        PPMFile::write(pixels.bytes, pixels.width, pixels.height, staged);
    }
    const auto ending =
        encode(job.tools().processRunner(), encoder, staged, result, job.scratch() / "jpegli.log");
    // The staged pixels are removed before the ending is judged, so they go after a failed
    // encoding too. Failing to remove them does not fail the job.
    std::error_code ignored;
    std::filesystem::remove(staged, ignored);
    // A successful exit is not enough: a missing or empty result is refused with the same
    // sentence.
    if (!ending.succeeded() || sizeOrZero(result) < 1)
        throw VeltrinError(FailureKind::internal, "JPEG encoding failed.");
    return WorkerResult(Outcome::ready, "jpegli prototype 4:4:4", originalBytes, fileSize(result),
                        "result.jpg");
}

}  // namespace veltrin
