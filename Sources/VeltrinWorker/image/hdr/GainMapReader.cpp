/*
 * Finds the HDR gain maps stored beside an image's primary picture and returns their pixels with
 * XMP and headroom. storedGainMaps picks the route by detected type: HEIC and HEIF bytes go to the
 * HEIF reader, JPEG bytes to jpegGainMaps, which classifies the secondary image by its APP1 and
 * APP2 signatures before decoding it. Callers must keep two answers apart: an empty list means no
 * map, while nullopt means one is there that could not be read.
 */
#include "VeltrinWorker/image/hdr/GainMapReader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "VeltrinCore/containers/AppleGainMapMetadata.h"
#include "VeltrinCore/containers/GainMapJPEG.h"
#include "VeltrinMedia/heif/HEIFGainMaps.h"
#include "VeltrinMedia/image/ImageType.h"

namespace veltrin {

namespace {

// The length is given explicitly because the terminating NUL belongs to the signature: 28
// characters plus one. Built from the literal alone, the view would stop before it.
constexpr std::string_view xmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view adobeGainMapNamespace = "http://ns.adobe.com/hdr-gain-map/1.0/";
constexpr std::string_view isoGainMapSignature{"urn:iso:std:iso:ts:21496:-1\0", 28};
constexpr std::string_view exifSignature{"Exif\0\0", 6};

// The body of the first APPn segment of `jpeg` that begins with `signature`, without it.
std::span<const std::uint8_t> appSegment(std::span<const std::uint8_t> jpeg, std::uint8_t marker,
                                         std::string_view signature) {
    // Segments that cannot be parsed count as none, so the caller gets an empty span. The result
    // points into `jpeg` and is valid only as long as those bytes are.
    auto segments = GainMapJPEG::segments(jpeg);
    for (const auto& segment : segments.value_or(std::vector<GainMapJPEG::Segment>{})) {
        auto body = jpeg.subspan(segment.body.begin, segment.body.size());
        if (segment.marker == marker && body.size() >= signature.size() &&
            std::memcmp(body.data(), signature.data(), signature.size()) == 0)
            return body.subspan(signature.size());
    }
    return {};
}

std::optional<std::vector<GainMap>> jpegGainMaps(std::span<const std::uint8_t> bytes) {
    auto secondary = GainMapJPEG::secondaryImage(bytes);
    if (!secondary)
        return std::vector<GainMap>{};
    const auto xmpBytes = appSegment(*secondary, 0xE1, xmpSignature);
    // Copied out of the span because the secondary image's bytes are moved into the decoder below,
    // while the XMP is still needed afterwards.
    const std::string xmp(xmpBytes.begin(), xmpBytes.end());
    // Other gain maps (Adobe's XMP kind, the ISO kind) are there but not read: a copy cannot
    // be shown to keep them.
    if (xmp.find(adobeGainMapNamespace) != std::string::npos ||
        !appSegment(*secondary, 0xE2, isoGainMapSignature).empty())
        return std::nullopt;
    // Cameras list previews in MPF too; only a map that says it is Apple's counts.
    if (xmp.find(AppleGainMapMetadata::xmpNamespace) == std::string::npos)
        return std::vector<GainMap>{};
    GainMapInfo info;
    try {
        auto image = ImageSource::fromBytes(std::move(*secondary));
        const bool gray = image.properties().model == ColourModel::gray;
        auto pixels = image.decodeRGBA8();
        info.description = {pixels.width, pixels.height, pixels.width * (gray ? 1 : 4),
                            gray ? GainMapPixelFormat::l008 : GainMapPixelFormat::rgba};
        // The decoder delivers four bytes per pixel; a gray map keeps only the first of each four.
        // A 2x1 gray map thus shrinks from 8 bytes to 2, matching its bytesPerRow of 2.
        for (std::size_t i = 0; i < pixels.bytes.size(); i += 4)
            info.data.insert(info.data.end(), pixels.bytes.begin() + std::ptrdiff_t(i),
                             pixels.bytes.begin() + std::ptrdiff_t(i + (gray ? 1 : 4)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    info.xmp = xmp;
    // The EXIF comes from the primary image's bytes, not the secondary's. The headroom may stay
    // unset, which attachGainMaps checks before using it.
    info.headroom = AppleGainMapMetadata::headroom(xmp, appSegment(bytes, 0xE1, exifSignature));
    return std::vector<GainMap>{{std::string(GainMap::appleHDRType), std::move(info)}};
}

}  // namespace

std::optional<std::vector<GainMap>> storedGainMaps(const ImageSource& source) {
    const auto& type = source.typeIdentifier();
    if (!type)
        return std::vector<GainMap>{};
    if (*type == ImageType::jpeg)
        return jpegGainMaps(source.bytes());
    if (*type == ImageType::heic || *type == ImageType::heif)
        return HEIFGainMaps::read(source.bytes());
    return std::vector<GainMap>{};
}

}  // namespace veltrin
