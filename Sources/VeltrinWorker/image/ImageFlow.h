#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinCore/quality/ModernLossy.h"
#include "VeltrinMedia/image/DecodedImage.h"
#include "VeltrinMedia/image/ImageProperties.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinWorker/job/CompressorFlows.h"

namespace veltrin {

class JobContext;

// The worker's job for a still image that keeps its format. Opens the working copy, refuses
// what must not be touched (damaged, too many pixels, sides too long, HDR, 16-bit, CMYK) with
// the catalogue's sentence, prepares an upright sRGB reference, runs the format's route and
// checks the winner. Hands back the winner ("result.<extension>", "result.jpg" for JPEG) with
// the previews "before.png" and "after.png", or the working copy itself with the sentence that
// says why the original is kept. Throws VeltrinError with one sentence.
FlowProduct image(JobContext& job);

// Whether the HEIC route over a `width` × `height` source, begun `elapsed` seconds into the job,
// is expected to end within `budget` seconds on an idle machine, from its measured cost per
// megapixel. The route keeps the original with the time sentence when it is not: its encoder
// runs inside the worker, where no deadline can stop it.
bool heicEncodeFits(double elapsed, double budget, std::int64_t width, std::int64_t height);

// The working copy opened as an image (SourcePreparation::source). A GIF, TIFF, BMP or SVG,
// which the image layer cannot read, is refused as an unsupported format rather than as an
// unreadable image.
ImageSource openedWorkingCopy(const JobContext& job);

// The first image of the opened working copy, a `format` image, decoded. Called once its
// header's colours were admitted (8 bits, RGB or gray), so an image that does not decode is
// refused as a damaged `format` file; one whose pixels or decoder cannot be allocated fails as
// short of memory (FailureKind::noMemory), which says so in a sentence of its own. Throws
// DecodeDeadline::Stopped when the job's time ran out (the job core sets every decode's deadline
// to the end of its time budget and answers the stop with keptForTime()).
DecodedImage firstImage(const ImageSource& source, ImageFormat format);

// The working copy kept, with the time sentence, because the job's time ran out.
FlowProduct keptForTime(const JobContext& job);

// The format of the working copy from its type identifier. A HEIF file counts as HEIC only
// when its container declares HEVC as its only coding. Throws the unsupported-format refusal
// for any other identifier, and the damaged-file sentence for a truncated HEIC container or PNG.
ImageFormat sourceFormat(const JobContext& job, const std::string& typeIdentifier);

// The first image's properties with a usable width and height, before any decode: an image
// whose size cannot be read is refused as the job core words it (refuseUnreadableDimensions),
// one whose header reads as no pixels wide or high as a damaged file of its `format`.
ImageProperties measuredProperties(const JobContext& job, const ImageSource& source,
                                   ImageFormat format);

// Where a flow's copy in `format` is written in the job's scratch folder: "jpeg-unvalidated.jpg"
// for a JPEG, which the full-frame check still has to pass, else "result.<extension>".
std::filesystem::path flowOutput(const JobContext& job, ImageFormat format);

// The WebP route when the ladder does not apply: encodes the prepared PNG when there is one,
// else the working copy decoded by dwebp into "decoded.png". Throws the damaged-WebP sentence
// when dwebp fails, and the WebP run's errors.
ModernLossy encodeWebPFromSource(const JobContext& job, const DecodedImage& reference,
                                 const std::optional<std::filesystem::path>& prepared,
                                 const std::filesystem::path& output);

}  // namespace veltrin
