/*
 * Parses the file once in the constructor, for the properties alone, and again at each decode(),
 * which converts the first frame straight into the RGBA buffer it returns. libavif reads from the
 * caller's bytes without copying them, so they must outlive the reader. The orientation is only
 * reported: the pixels stay as stored.
 */
#include "VeltrinMedia/image/AVIFReader.h"

#include <avif/avif.h>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/heif/HEIFPrimaryItem.h"
#include "VeltrinMedia/image/DecodeDeadline.h"
#include "VeltrinMedia/image/ImageIOError.h"

namespace veltrin {

namespace {

struct DecoderDeleter {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
using Decoder = std::unique_ptr<avifDecoder, DecoderDeleter>;

// A decoding step that failed becomes our error: short of memory, or undecodable.
void require(avifResult result) {
    if (result == AVIF_RESULT_OUT_OF_MEMORY)
        throw VeltrinError(FailureKind::noMemory, ImageIOError::allocation);
    if (result != AVIF_RESULT_OK)
        throw VeltrinError(FailureKind::refusal, ImageIOError::undecodable);
}

// A parsed decoder; every libavif failure becomes our error here.
Decoder parsed(std::span<const std::uint8_t> file) {
    Decoder decoder(avifDecoderCreate());
    if (!decoder)
        throw VeltrinError(FailureKind::noMemory, ImageIOError::allocation);
    // Keeps libavif from starting worker threads of its own.
    decoder->maxThreads = 1;
    if (avifDecoderSetIOMemory(decoder.get(), file.data(), file.size()) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder.get()) != AVIF_RESULT_OK)
        throw VeltrinError(FailureKind::refusal, ImageIOError::undecodable);
    return decoder;
}

}  // namespace

AVIFReader::AVIFReader(std::span<const std::uint8_t> file) : file_(file) {
    auto decoder = parsed(file);
    // The image belongs to the decoder and goes with it, so what the properties need is copied out
    // here, the ICC bytes included.
    const avifImage* image = decoder->image;
    frames_ = decoder->imageCount;
    properties_.width = static_cast<int>(image->width);
    properties_.height = static_cast<int>(image->height);
    properties_.bitsPerComponent = static_cast<int>(image->depth);
    properties_.model =
        image->yuvFormat == AVIF_PIXEL_FORMAT_YUV400 ? ColourModel::gray : ColourModel::rgb;
    properties_.hasAlpha = decoder->alphaPresent;
    properties_.iccProfile.assign(reinterpret_cast<const char*>(image->icc.data), image->icc.size);
    properties_.usesBT2100Transfer = isBT2100Transfer(image->transferCharacteristics);
    properties_.orientation = HEIFPrimaryItem::read(file).orientation;
}

// libavif decodes a picture in one call: the deadline is checked before it and after it, before
// the conversion to RGBA.
PixelBuffer AVIFReader::decode() const {
    DecodeDeadline::check();
    auto decoder = parsed(file_);
    // The first call after parsing gives the first frame, also for a sequence.
    require(avifDecoderNextImage(decoder.get()));
    DecodeDeadline::check();
    avifImage* image = decoder->image;
    // Depths of 10 and 12 bits are widened to 16 by the conversion below; 8 bits stay as they are.
    bool sixteen = image->depth > 8;
    auto pixels = PixelBuffer::make(static_cast<int>(image->width), static_cast<int>(image->height),
                                    4, sixteen ? 2 : 1);
    avifRGBImage rgb;
    // The defaults come first, as they take the size from the image and would overwrite the format
    // and depth set next.
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = sixteen ? 16 : 8;
    // libavif writes into the buffer directly, so the row size and sample depth must match those
    // it was made with.
    rgb.pixels = pixels.bytes.data();
    rgb.rowBytes = static_cast<uint32_t>(pixels.rowBytes());
    require(avifImageYUVToRGB(image, &rgb));
    return pixels;
}

}  // namespace veltrin
