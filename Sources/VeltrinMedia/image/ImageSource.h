#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinMedia/image/ImageProperties.h"
#include "VeltrinMedia/image/ImageReader.h"
#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin {

// An image file held in memory, typed by its content and read by the codec of its type.
// Opening never decodes; a file whose type is unknown or whose header is unreadable opens
// with no image (count 0). Movable; the file's bytes live as long as the source.
class ImageSource {
  public:
    // Reads the whole file; throws SystemError when it cannot be read.
    static ImageSource open(const std::filesystem::path& path);
    static ImageSource fromBytes(std::vector<std::uint8_t> bytes);

    // "public.png", "public.jpeg", "org.webmproject.webp", "public.avif", "public.heic",
    // "public.heif", or nothing.
    const std::optional<std::string>& typeIdentifier() const { return type_; }
    int imageCount() const { return reader_ ? reader_->imageCount() : 0; }

    // The first image's properties, with the embedded profile's name and its BT.2100 transfer
    // filled in. Throws VeltrinError when the source holds no image.
    ImageProperties properties() const;
    // The first image as stored, RGBA with 8 or 16 bits per sample. Throws VeltrinError.
    PixelBuffer decodeRGBA8() const;
    PixelBuffer decodeRGBA16() const;
    // The stored pixels of `region` of the first image, which must lie inside it, as 8-bit
    // RGBA; decodes only about the region where the codec allows. Throws VeltrinError.
    PixelBuffer decodeRegionRGBA8(const PixelRegion& region) const;
    // The first image turned upright and reduced so its long edge is at most `longEdge`, 8-bit
    // RGBA in the image's own colours (its profile is properties().iccProfile). Every decode
    // throws DecodeDeadline::Stopped once a decoding deadline has passed, and a thumbnail also
    // between its decode and its reduction.
    PixelBuffer thumbnail(int longEdge) const;

    const std::vector<std::uint8_t>& bytes() const { return *bytes_; }

  private:
    explicit ImageSource(std::vector<std::uint8_t> bytes);
    const ImageReader& reader() const;

    std::unique_ptr<const std::vector<std::uint8_t>> bytes_;
    std::optional<std::string> type_;
    std::unique_ptr<ImageReader> reader_;
};

}  // namespace veltrin
