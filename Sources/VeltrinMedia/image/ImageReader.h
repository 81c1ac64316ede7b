#pragma once

#include "VeltrinMedia/image/ImageProperties.h"
#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin {

// One codec's view of one file held in memory by the caller, who keeps it alive as long as
// the reader. A reader is made only for a readable header: its constructor throws VeltrinError
// otherwise. Decoding failures throw VeltrinError too (of FailureKind::noMemory when the pixels
// or the codec's own buffers cannot be allocated), and a decoding a DecodeDeadline stopped
// throws DecodeDeadline::Stopped; nothing is ever partly returned.
class ImageReader {
  public:
    virtual ~ImageReader() = default;

    // How many images the file holds: frames of an animation or sequence, top-level HEIF images.
    virtual int imageCount() const = 0;
    // The first image's properties; the profile name is left to the caller.
    virtual ImageProperties properties() const = 0;
    // The first image as stored (orientation not applied), RGBA with 8-bit samples, or 16-bit
    // samples scaled to the full 16-bit range when the image has more than 8 bits.
    virtual PixelBuffer decode() const = 0;
    // The first image as decode() gives it, or smaller where the codec decodes a reduced scale
    // more cheaply: never less than `longEdge` pixels on its long side (unless stored smaller),
    // with the stored aspect ratio give or take a pixel. What thumbnails start from.
    virtual PixelBuffer decodeReduced(int /*longEdge*/) const { return decode(); }
    // The stored pixels of `region` (inside the image) as decode() gives them. A codec that can
    // decode part of an image decodes only what the region needs; the others decode the whole
    // image and cut the region out.
    virtual PixelBuffer decodeRegion(const PixelRegion& region) const {
        return cropped(decode(), region);
    }
};

}  // namespace veltrin
