#pragma once

#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinMedia/colour/SourceColour.h"
#include "VeltrinMedia/image/DecodedImage.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinWorker/job/CompressorFlows.h"

namespace veltrin {

class JobContext;

// A source admitted for conversion: its format, our decode of its first image, its
// orientation 1–8 and its colours.
struct AdmittedSource {
    ImageFormat format;
    DecodedImage image;
    int orientation = 1;
    SourceColour colour;
};

// Admits the working copy's `source` for a copy in `target` under the stricter of the two
// formats' limits. The conversion plan is asked before any pixel is decoded, so a PNG or HEIC
// target, and a JPEG target from anything but HEIC, are refused with the plan's sentence at
// once. Throws the refusals for unreadable dimensions, too many pixels (the target's ceiling
// for a HEIC source, the source's otherwise), a side too long for either format, and colour
// modes beyond 8-bit RGB or gray; DecodeDeadline::Stopped when the job's time ran out while the
// source was decoded (firstImage).
AdmittedSource admittedSource(const JobContext& job, const ImageSource& source, ImageFormat target);

// The worker's job for a request that names a target format: a HEIC photo becomes a JPEG, an
// image a WebP or AVIF, each encoded against and judged by the pixels the source format's own
// decoder gives. Hands back "result.<extension>" with the previews and the converted copy's
// sentence, or the working copy with the sentence that says why no copy was kept. The same
// format on both sides runs the image flow. Throws VeltrinError with one sentence.
FlowProduct convert(JobContext& job, ImageFormat target);

}  // namespace veltrin
