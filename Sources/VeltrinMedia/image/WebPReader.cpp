/*
 * Reads WebP files held in memory and decodes their first image to RGBA. The constructor parses
 * the container once and keeps the frame count, size, alpha, profile and orientation; every decode
 * then returns to the file's bytes, which must outlive the reader. Still images go through
 * decodeWith, where a callback adds cropping or scaling to the libwebp options, while files of
 * several frames take the animation decoder. DecodeDeadline is checked before decoding starts and,
 * for stills, between steps.
 */
#include "VeltrinMedia/image/WebPReader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/image/DecodeDeadline.h"
#include "VeltrinMedia/image/EXIFOrientation.h"
#include "VeltrinMedia/image/ImageIOError.h"
#include "VeltrinMedia/image/Resampler.h"

namespace veltrin {

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};
using Demuxer = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

struct AnimationDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// Points at the caller's bytes without copying them, so they must stay in place while a demuxer or
// decoder uses the result.
WebPData dataOf(std::span<const std::uint8_t> file) {
    return {file.data(), file.size()};
}

Demuxer demux(std::span<const std::uint8_t> file) {
    WebPData data = dataOf(file);
    Demuxer demuxer(WebPDemux(&data));
    if (!demuxer)
        throw VeltrinError(FailureKind::refusal, ImageIOError::undecodable);
    return demuxer;
}

// Copies the first chunk of that name, since the iterator's bytes belong to the demuxer's data. A
// file without the chunk gives an empty string.
std::string chunk(WebPDemuxer* demuxer, const char* name) {
    WebPChunkIterator iterator;
    std::string bytes;
    if (WebPDemuxGetChunk(demuxer, name, 1, &iterator))
        bytes.assign(reinterpret_cast<const char*>(iterator.chunk.bytes), iterator.chunk.size);
    WebPDemuxReleaseChunkIterator(&iterator);
    return bytes;
}

struct IncrementalDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// Decodes `file` as `config` says, letting libwebp see 256 KB more of its bytes at each step (in
// place, without a copy) so that a DecodeDeadline that passes stops the decoding between two.
VP8StatusCode decodedInSteps(std::span<const std::uint8_t> file, WebPDecoderConfig& config) {
    constexpr std::size_t stepBytes = 256 * 1024;
    std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder)
        return VP8_STATUS_OUT_OF_MEMORY;
    auto status = VP8_STATUS_NOT_ENOUGH_DATA;
    // Each update passes the file from its start, not just the new part: a 600 KB file is shown as
    // 256, 512 and then 600 KB. Suspended means that libwebp wants more; success or an error ends
    // the loop. A truncated picture leaves the last status suspended, and an empty file leaves the
    // initial one, so neither reads as success.
    for (std::size_t seen = 0; seen < file.size();) {
        DecodeDeadline::check();
        seen = std::min(seen + stepBytes, file.size());
        status = WebPIUpdate(decoder.get(), file.data(), seen);
        if (status != VP8_STATUS_SUSPENDED)
            break;
    }
    return status;
}

// A simple (lossy or lossless) file states its alpha in the bitstream, not in the flags.
bool firstFrameHasAlpha(WebPDemuxer* demuxer) {
    WebPIterator frame;
    bool alpha = false;
    // Frames count from 1 in the demuxer; 0 would ask for the last one.
    if (WebPDemuxGetFrame(demuxer, 1, &frame))
        alpha = frame.has_alpha;
    WebPDemuxReleaseIterator(&frame);
    return alpha;
}

}  // namespace

WebPReader::WebPReader(std::span<const std::uint8_t> file) : file_(file) {
    auto demuxer = demux(file);
    auto* d = demuxer.get();
    frames_ = static_cast<int>(WebPDemuxGetI(d, WEBP_FF_FRAME_COUNT));
    properties_.width = static_cast<int>(WebPDemuxGetI(d, WEBP_FF_CANVAS_WIDTH));
    properties_.height = static_cast<int>(WebPDemuxGetI(d, WEBP_FF_CANVAS_HEIGHT));
    auto flags = WebPDemuxGetI(d, WEBP_FF_FORMAT_FLAGS);
    properties_.hasAlpha = (flags & ALPHA_FLAG) || firstFrameHasAlpha(d);
    properties_.iccProfile = chunk(d, "ICCP");
    auto exif = chunk(d, "EXIF");
    // Without a readable orientation the image counts as upright, which is 1.
    properties_.orientation =
        exifOrientation({reinterpret_cast<const std::uint8_t*>(exif.data()), exif.size()})
            .value_or(1);
}

// libwebp's plain decoder refuses animated files, so those need the animation decoder.
PixelBuffer WebPReader::decode() const {
    if (frames_ > 1)
        return firstAnimationFrame();
    return decodeWith(properties_.width, properties_.height, [](WebPDecoderOptions&) {});
}

// Asks for one frame only, so later frames are not decoded. The deadline is checked just once
// because the animation decoder does its work in a single call.
PixelBuffer WebPReader::firstAnimationFrame() const {
    DecodeDeadline::check();
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData data = dataOf(file_);
    std::unique_ptr<WebPAnimDecoder, AnimationDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp))
        throw VeltrinError(FailureKind::refusal, ImageIOError::undecodable);
    auto pixels = PixelBuffer::make(properties_.width, properties_.height, 4, 1);
    // The frame belongs to the decoder and goes away with it, hence the copy. It is a full canvas
    // of 4 bytes per pixel in packed rows, the same layout as the buffer.
    std::memcpy(pixels.bytes.data(), frame, pixels.bytes.size());
    return pixels;
}

// libwebp crops while it decodes: rows below the region are never decoded, and RGBA output
// takes the region's corner exactly.
PixelBuffer WebPReader::decodeRegion(const PixelRegion& region) const {
    if (frames_ > 1)
        return ImageReader::decodeRegion(region);
    // libwebp rejects a crop without area, so an empty region is answered without decoding.
    if (region.width < 1 || region.height < 1)
        return PixelBuffer::make(region.width, region.height, 4, 1);
    return decodeWith(region.width, region.height, [&](WebPDecoderOptions& options) {
        options.use_cropping = 1;
        options.crop_left = region.x;
        options.crop_top = region.y;
        options.crop_width = region.width;
        options.crop_height = region.height;
    });
}

// A 4000 × 3000 opaque still with a long edge of 1000 is decoded straight to 1000 × 750.
// Animations and images with alpha come back at full size, so a caller cannot take the result to
// be within `longEdge`.
PixelBuffer WebPReader::decodeReduced(int longEdge) const {
    const auto size = Resampler::fitted(properties_.width, properties_.height, longEdge);
    if (frames_ > 1 || properties_.hasAlpha ||
        (size.width == properties_.width && size.height == properties_.height))
        return decode();
    return decodeWith(size.width, size.height, [&](WebPDecoderOptions& options) {
        options.use_scaling = 1;
        options.scaled_width = size.width;
        options.scaled_height = size.height;
    });
}

PixelBuffer WebPReader::decodeWith(int width, int height,
                                   const std::function<void(WebPDecoderOptions&)>& choose) const {
    DecodeDeadline::check();
    auto pixels = PixelBuffer::make(width, height, 4, 1);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw VeltrinError(FailureKind::refusal, ImageIOError::undecodable);
    // Must follow the initialisation, which resets the options. What is chosen here has to produce
    // exactly `width` × `height`, because libwebp writes straight into a buffer of that size.
    choose(config.options);
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.bytes.data();
    config.output.u.RGBA.stride = static_cast<int>(pixels.rowBytes());
    config.output.u.RGBA.size = pixels.bytes.size();
    const auto status = decodedInSteps(file_, config);
    // The output is marked as external memory, so this leaves the bytes of `pixels` alone.
    WebPFreeDecBuffer(&config.output);
    // Kept apart from the refusal below, so that a lack of memory is not reported as a bad image.
    if (status == VP8_STATUS_OUT_OF_MEMORY)
        throw VeltrinError(FailureKind::noMemory, ImageIOError::allocation);
    if (status != VP8_STATUS_OK)
        throw VeltrinError(FailureKind::refusal, ImageIOError::undecodable);
    return pixels;
}

}  // namespace veltrin
