#pragma once

#include <filesystem>

#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinMedia/colour/SourceColour.h"
#include "VeltrinMedia/image/DecodedImage.h"
#include "VeltrinWorker/image/SourcePreparation.h"

namespace veltrin {

class JobContext;

// The pixels a converted copy is judged against, decoded from the working copy by the source
// format's own decoder rather than by our image layer. Decoders run without deadline, their
// messages in "codec.log"; their failures become the format's damaged-file sentence.

// Decodes the HEIC working copy with heif-dec (beside the worker, else VELTRIN_HEIF_DEC) and
// turns it into the upright sRGB reference. `image` is our own decode of the source (for its
// size and colours); heif-dec applies the container's rotation itself, so its size must be
// `image`'s turned by `orientation`, else "Output image validation failed.". With `stagingJPEG`
// the pixels are also staged in "jpeg-source.ppm" and the sRGB profile in "jpeg-source.icc"
// for the JPEG encoder. Throws the no-reference-decoder sentence when heif-dec is missing, and
// "heif-dec.png" never outlives the call.
PreparedSource heicReference(const JobContext& job, const DecodedImage& image, int orientation,
                             const SourceColour& colour, bool stagingJPEG);

// The PNG holding the reference pixels of a PNG, JPEG, WebP or AVIF working copy whose image
// is `reference`: the working copy itself for a PNG, otherwise "convert-source.png" made by
// djpeg, dwebp or avifdec (normalised to sRGB). Throws the no-reference-decoder sentence for
// HEIC, "Could not stage the decoded JPEG." when djpeg's pixels cannot be written, and
// "convert-source.ppm" never outlives the call.
std::filesystem::path referenceDecode(const JobContext& job, ImageFormat format,
                                      const DecodedImage& reference);

}  // namespace veltrin
