/*
 * Decodes binary PPM and PGM bytes into a PixelImage. HeaderReader walks the header from left to
 * right, so decodePNM has to ask for width, height, maximum value and pixel start in that order.
 * The pixel data's size is checked against the bytes left before a sample is read. A maximum of
 * 255 then leaves the samples in the input, while other maximums have them widened to 16 bits and
 * range-checked row by row in parallel.
 */
#include "ssimulacra2/PNMFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <optional>

#include "ssimulacra2/JudgeError.h"
#include "ssimulacra2/ParallelFor.h"

namespace veltrin::ssimulacra2 {
namespace {

// Reads the header's whitespace-separated decimal fields, skipping '#' comments.
class HeaderReader {
  public:
    explicit HeaderReader(std::span<const char> bytes) : bytes_(bytes) {}

    std::optional<std::uint32_t> number() {
        skipSpaceAndComments();
        std::uint64_t value = 0;
        const size_t start = position_;
        while (position_ < bytes_.size() &&
               std::isdigit(static_cast<unsigned char>(bytes_[position_]))) {
            value = value * 10 + static_cast<unsigned>(bytes_[position_] - '0');
            // Checked after each digit, so the 64-bit value cannot wrap however long the digits
            // run: 4294967296 is refused at its last digit.
            if (value > 0xffffffffu) {
                return std::nullopt;
            }
            ++position_;
        }
        if (position_ == start) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(value);
    }

    // The single whitespace byte that ends the header; the pixels start after it.
    std::optional<size_t> pixelStart() {
        // Just one byte is passed over, since the first pixel byte may itself have the value of a
        // space or newline. The result is at most the input's size, so decodePNM's subtraction
        // from that size cannot wrap.
        if (position_ < bytes_.size() &&
            std::isspace(static_cast<unsigned char>(bytes_[position_]))) {
            return position_ + 1;
        }
        return std::nullopt;
    }

    void skip(size_t count) { position_ += count; }

  private:
    void skipSpaceAndComments() {
        while (position_ < bytes_.size()) {
            const char c = bytes_[position_];
            if (c == '#') {
                while (position_ < bytes_.size() && bytes_[position_] != '\n') {
                    ++position_;
                }
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++position_;
            } else {
                return;
            }
        }
    }

    std::span<const char> bytes_;
    size_t position_ = 0;
};

}  // namespace

bool looksLikePNM(std::span<const char> bytes) {
    return bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6');
}

PixelImage decodePNM(std::span<const char> bytes, const std::string& name) {
    HeaderReader header(bytes);
    header.skip(2);
    const auto width = header.number();
    const auto height = header.number();
    const auto maxValue = header.number();
    const auto start = header.pixelStart();
    if (!width || !height || !maxValue || !start || *width == 0 || *height == 0 ||
        *width > 1u << 20 || *height > 1u << 20 || *maxValue == 0 || *maxValue > 65535) {
        throw JudgeError(name + " has a damaged PPM or PGM header.");
    }
    PixelImage image;
    image.width = static_cast<int>(*width);
    image.height = static_cast<int>(*height);
    image.channels = bytes[1] == '6' ? 3 : 1;
    image.maxValue = *maxValue;
    // With sides capped at 2^20, the byte count stays far below 64 bits: at most 2^40 pixels of 3
    // samples of 2 bytes. A 3×2 PPM with maximum 1023 has 18 samples and needs 36 bytes.
    const size_t count = size_t{*width} * *height * static_cast<size_t>(image.channels);
    const size_t bytesPerSample = *maxValue > 255 ? 2 : 1;
    if (bytes.size() - *start < count * bytesPerSample) {
        throw JudgeError(name + " is truncated.");
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data() + *start);
    if (*maxValue == 255) {
        image.bytes = data;
        return image;
    }
    image.samples = LargeBuffer<std::uint16_t>(count);
    const size_t rowSamples = count / *height;
    // Set by whichever threads find a bad row and read after parallelFor returns. Throwing inside
    // the work instead would end the program when a helper thread runs it.
    std::atomic<bool> aboveMaximum = false;
    parallelFor(*height, [&](size_t y) {
        std::uint32_t largest = 0;
        for (size_t i = y * rowSamples; i < (y + 1) * rowSamples; ++i) {
            const std::uint32_t value =
                bytesPerSample == 1 ? data[i] : (std::uint32_t{data[2 * i]} << 8) | data[2 * i + 1];
            largest = std::max(largest, value);
            image.samples[i] = static_cast<std::uint16_t>(value);
        }
        if (largest > *maxValue) {
            aboveMaximum = true;
        }
    });
    // LinearRows looks samples up in tables of maxValue + 1 entries, so a larger sample would read
    // past their end.
    if (aboveMaximum) {
        throw JudgeError(name + " has a sample above its maximum value.");
    }
    return image;
}

}  // namespace veltrin::ssimulacra2
