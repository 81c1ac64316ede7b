/*
 * Reads, turns and compares HDR gain maps, and attaches one to a finished JPEG copy.
 * attachGainMaps encodes the first map as a donor JPEG, joins it to the copy in a second scratch
 * file, and renames that over the copy only after it opens as a JPEG and keepsHDR accepts it
 * against the job's working copy. Until that rename the copy is only read, so an earlier exit
 * leaves it as it was. The maps must already be upright, as uprightGainMaps delivers them.
 */
#include "VeltrinWorker/image/hdr/HDRGainMaps.h"

#include <cstring>
#include <string>
#include <string_view>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/containers/AppleGainMapMetadata.h"
#include "VeltrinCore/containers/GainMapJPEG.h"
#include "VeltrinCore/containers/HDRGainMap.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/ImageType.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinPlatform/files/AtomicFile.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinWorker/image/hdr/GainMapReader.h"
#include "VeltrinWorker/image/hdr/HDRRendition.h"
#include "VeltrinWorker/job/JobContext.h"

namespace fs = std::filesystem;

namespace veltrin {

namespace {

constexpr int gainMapQuality = 90;
constexpr std::string_view xmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};

// Removes the scratch files of one attachment however it ends.
struct ScratchFiles {
    // After a successful attachment the joined file has already been renamed away, so its removal
    // finds nothing; the quiet removal lets that pass.
    fs::path donor;
    fs::path joined;
    ~ScratchFiles() {
        removeQuietly(donor);
        removeQuietly(joined);
    }
};

// The map's pixels as a JPEG can hold them: one 8-bit gray plane (16-bit samples rounded) or
// RGBA, whose alpha the encoder drops.
PixelBuffer encodablePixels(const GainMapInfo& map) {
    // The pixel format must be one that bytesPerPixel knows, since its answer is dereferenced
    // unchecked. Four bytes per pixel means colour; one or two bytes become a single gray plane.
    const auto& d = map.description;
    const bool colour = *GainMapPixelFormat::bytesPerPixel(d.pixelFormat) == 4;
    auto pixels = PixelBuffer::make(d.width, d.height, colour ? 4 : 1, 1);
    for (int y = 0; y < d.height; ++y) {
        // Rows are found by bytesPerRow, not by width, because source rows may carry padding; only
        // `width` pixels of each are copied.
        const auto* row = map.data.data() + std::size_t(y) * std::size_t(d.bytesPerRow);
        auto* out = pixels.row(y);
        for (int x = 0; x < d.width; ++x) {
            if (d.pixelFormat == GainMapPixelFormat::l016) {
                std::uint16_t value = 0;
                std::memcpy(&value, row + 2 * x, 2);
                // Adding 32767, half the divisor, rounds to nearest: 128 gives 0, 129 gives 1,
                // 32768 gives 128 and 65535 gives 255. The unsigned arithmetic stays within 32
                // bits.
                out[x] = static_cast<std::uint8_t>((value * 255u + 32767) / 65535);
            } else if (d.pixelFormat == GainMapPixelFormat::bgra) {
                const auto* pixel = row + 4 * x;
                const std::uint8_t rgba[4] = {pixel[2], pixel[1], pixel[0], pixel[3]};
                std::memcpy(out + 4 * x, rgba, 4);
            } else {
                std::memcpy(out + x * pixels.channels, row + x * pixels.channels,
                            std::size_t(pixels.channels));
            }
        }
    }
    return pixels;
}

// `jpeg` with an APP1 XMP segment holding `xmp` after its first segment (its JFIF APP0).
std::string withXMP(const std::string& jpeg, const std::string& xmp) {
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
    auto segments = GainMapJPEG::segments(bytes);
    const std::size_t body = xmpSignature.size() + xmp.size();
    // A segment's length field has 16 bits and counts its own two bytes, so signature and XMP
    // together may take at most 65533 bytes. Beyond that, or when no segment is found, the JPEG
    // comes back without the XMP.
    if (!segments || segments->empty() || body + 2 > 0xFFFF)
        return jpeg;
    const auto after = segments->front().body.end;
    // Marker FF E1, then the length with its high byte first. A body of 500 bytes gives 502,
    // written as 01 F6.
    std::string segment = {'\xFF', '\xE1', char((body + 2) >> 8), char((body + 2) & 0xFF)};
    segment += xmpSignature;
    segment += xmp;
    return jpeg.substr(0, after) + segment + jpeg.substr(after);
}

std::string gainMapJPEG(const GainMapInfo& map) {
    // The version is carried over from the map's own XMP when it states one. The headroom must be
    // set; attachGainMaps turns away maps without it before calling this.
    const auto version = AppleGainMapMetadata::versionFromXMP(map.xmp).value_or(
        AppleGainMapMetadata::defaultVersion);
    return withXMP(JPEGEncoder::encode(encodablePixels(map), gainMapQuality),
                   AppleGainMapMetadata::xmpPacket(version, *map.headroom));
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool opensAsJPEG(const fs::path& file) {
    try {
        const auto source = ImageSource::open(file);
        // The result is dropped on purpose: the call is there so that an exception while reading
        // the properties makes the answer false.
        source.properties();
        return source.typeIdentifier() == std::string(ImageType::jpeg);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::optional<std::vector<GainMap>> gainMapsOf(const fs::path& file) {
    return storedGainMaps(ImageSource::open(file));
}

bool carriesGainMaps(const fs::path& file) {
    const auto maps = gainMapsOf(file);
    // An unreadable map counts as carried, so callers do not mistake it for an image without HDR.
    return !maps || !maps->empty();
}

std::optional<std::vector<GainMap>> uprightGainMaps(const fs::path& file, int orientation) {
    auto maps = gainMapsOf(file);
    if (!maps || orientation == 1)
        return maps;
    for (auto& map : *maps) {
        auto upright = turned(map.info, orientation);
        if (!upright)
            return std::nullopt;
        map.info = std::move(*upright);
    }
    return maps;
}

bool keepsHDR(const fs::path& source, const fs::path& copy) {
    const auto original = HDRRendition::of(source);
    if (!original)
        return false;
    // The source is first compared with itself. No agreement value there means it has no lifted
    // pixel to lose, so any copy keeps it and the copy need not be rendered.
    if (!HDRGainMap::agreement({original->sdr, original->hdr, original->sdr, original->hdr}))
        return true;
    const auto copied = HDRRendition::of(copy);
    if (!copied)
        return false;
    const auto agreement =
        HDRGainMap::agreement({original->sdr, original->hdr, copied->sdr, copied->hdr});
    // A missing agreement is a failure here, because the source was just shown to have something
    // to compare.
    return agreement && *agreement >= HDRGainMap::minimumAgreement;
}

bool attachGainMaps(const JobContext& job, const std::vector<GainMap>& maps, const fs::path& jpeg) {
    const ScratchFiles scratch{job.scratch() / "gainmap-donor.jpg",
                               job.scratch() / "gainmap-joined.jpg"};
    // Without a headroom the copy could not say how bright its highlights go; a map whose
    // description does not fit its bytes cannot be encoded.
    if (maps.empty() || !maps.front().info.headroom || !turned(maps.front().info, 1))
        return false;
    std::string encoded;
    try {
        encoded = gainMapJPEG(maps.front().info);
    } catch (const VeltrinError&) {
        return false;
    }
    writeAtomically(scratch.donor, encoded);
    const auto donor = requiredContentsOf(scratch.donor);
    const auto joined = GainMapJPEG::attaching(bytesOf(donor), bytesOf(requiredContentsOf(jpeg)));
    if (!joined)
        return false;
    writeAtomically(scratch.joined, std::string(joined->begin(), joined->end()));
    // The comparison is with the job's working copy, not with `jpeg`, which has no attached map
    // yet. The joined file is tested on disk in exactly the form that would replace the copy.
    if (!opensAsJPEG(scratch.joined) || !keepsHDR(job.input(), scratch.joined))
        return false;
    // One rename replaces the copy, so no moment leaves its path empty.
    fs::rename(scratch.joined, jpeg);
    return true;
}

}  // namespace veltrin
