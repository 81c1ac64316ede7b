/*
 * Turns an image file into two linear-light float buffers of its thumbnail, one plain and one
 * brightened by the file's gain map. The gain map is settled first, so a file whose map cannot be
 * used is given up before its thumbnail is made. The thumbnail is then converted to sRGB,
 * linearised through a table and duplicated, and the duplicate is multiplied by gains sampled at
 * each pixel's centre.
 */
#include "VeltrinWorker/image/hdr/HDRRendition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>

#include "VeltrinMedia/colour/ColourConversion.h"
#include "VeltrinMedia/colour/ColourProfile.h"
#include "VeltrinMedia/image/GainMap.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinWorker/image/hdr/GainMapReader.h"

namespace veltrin {

namespace {

// Undoes the sRGB curve, which is a straight line near black and a power above it: 0.5 becomes
// (0.555 / 1.055)^2.4, about 0.214.
float linearFromSRGB(float encoded) {
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

// Built on the first call and shared afterwards, so 8-bit samples cost a lookup instead of a pow.
const std::array<float, 256>& linear8() {
    static const auto table = [] {
        std::array<float, 256> values{};
        for (int v = 0; v < 256; ++v)
            values[std::size_t(v)] = linearFromSRGB(float(v) / 255);
        return values;
    }();
    return table;
}

// The upright gain map's linear gain of one channel, sampled between its pixels.
class GainSampler {
  public:
    // Keeps a reference, so the map must outlive the sampler, and needs a pixel format for which
    // bytesPerPixel has a value.
    explicit GainSampler(const GainMapInfo& map)
        : map_(map), pixelBytes_(*GainMapPixelFormat::bytesPerPixel(map.description.pixelFormat)) {}

    // The gain of `channel` (0 red, 1 green, 2 blue) at the centre of thumbnail pixel (x, y).
    float at(int x, int y, int width, int height, int channel) const {
        const auto& d = map_.description;
        // Centres map to centres: for a map 4 wide and a thumbnail 8 wide, x = 3 gives 3.5 × 4 / 8
        // − 0.5 = 1.25, which blends columns 1 and 2 at 3:1. At x = 0 the −0.25 is clamped to 0.
        const float u = std::clamp((x + 0.5f) * d.width / width - 0.5f, 0.f, d.width - 1.f);
        const float v = std::clamp((y + 0.5f) * d.height / height - 0.5f, 0.f, d.height - 1.f);
        const int x0 = int(u), y0 = int(v);
        // In the last column or row the neighbour is the pixel itself, which keeps the reads
        // inside the map.
        const int x1 = std::min(x0 + 1, d.width - 1), y1 = std::min(y0 + 1, d.height - 1);
        const float fx = u - x0, fy = v - y0;
        const float top = gain(x0, y0, channel) * (1 - fx) + gain(x1, y0, channel) * fx;
        const float bottom = gain(x0, y1, channel) * (1 - fx) + gain(x1, y1, channel) * fx;
        return top * (1 - fy) + bottom * fy;
    }

  private:
    float gain(int x, int y, int channel) const {
        const auto* pixel = map_.data.data() + std::size_t(y) * map_.description.bytesPerRow +
                            std::size_t(x) * std::size_t(pixelBytes_);
        switch (map_.description.pixelFormat) {
            case GainMapPixelFormat::l016: {
                std::uint16_t value = 0;
                std::memcpy(&value, pixel, 2);
                return linearFromSRGB(value / 65535.f);
            }
            case GainMapPixelFormat::rgba:
                return linear8()[pixel[channel]];
            case GainMapPixelFormat::bgra:
                // Blue comes first in memory, so channel 0 reads byte 2.
                return linear8()[pixel[2 - channel]];
            default:
                return linear8()[pixel[0]];
        }
    }

    const GainMapInfo& map_;
    int pixelBytes_;
};

PixelBuffer thumbnailInSRGB(const ImageSource& source) {
    auto thumbnail = source.thumbnail(HDRRendition::longEdge);
    auto profile = ColourProfile::fromICC(source.properties().iccProfile);
    return profile ? ColourConversion::toSRGB(thumbnail, *profile, 1) : thumbnail;
}

std::optional<HDRRendition> rendered(const ImageSource& source) {
    const auto maps = storedGainMaps(source);
    // A missing list is a failure, while an empty one means no gain map and still renders.
    if (!maps)
        return std::nullopt;
    std::optional<GainMapInfo> map;
    if (!maps->empty()) {
        const auto& first = maps->front().info;
        if (!first.headroom)
            return std::nullopt;
        map = turned(first, source.properties().orientation);
        if (!map)
            return std::nullopt;
    }
    const auto pixels = thumbnailInSRGB(source);
    HDRRendition rendition;
    rendition.sdr.reserve(std::size_t(pixels.width) * std::size_t(pixels.height) * 4);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            const auto* pixel = pixels.row(y) + std::size_t(x) * 4;
            for (int c = 0; c < 3; ++c)
                rendition.sdr.push_back(linear8()[pixel[c]]);
            rendition.sdr.push_back(1);
        }
    rendition.hdr = rendition.sdr;
    if (!map)
        return rendition;
    const GainSampler sampler(*map);
    // With headroom 4 the boost is 3: gain 0 leaves a sample alone, 0.5 multiplies it by 2.5 and 1
    // by 4.
    const float boost = float(*map->headroom) - 1;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            float* pixel = rendition.hdr.data() + (std::size_t(y) * pixels.width + x) * 4;
            for (int c = 0; c < 3; ++c)
                pixel[c] *= 1 + boost * sampler.at(x, y, pixels.width, pixels.height, c);
        }
    return rendition;
}

}  // namespace

std::optional<HDRRendition> HDRRendition::of(const std::filesystem::path& file) {
    try {
        return rendered(ImageSource::open(file));
    } catch (const std::exception&) {
        // Exceptions not derived from std::exception pass through to the caller.
        return std::nullopt;
    }
}

}  // namespace veltrin
