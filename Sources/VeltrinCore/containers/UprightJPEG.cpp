/*
 * Builds the new file in one pass over the marker segments, copying the stretches between edits
 * unchanged. A Multi-Picture segment is skipped, while the first EXIF segment is copied and then
 * patched inside the output. The variable `copied` links the steps: it is the input offset up to
 * which everything has been either written or left out. This relies on the segments coming in file
 * order.
 */
#include "VeltrinCore/containers/UprightJPEG.h"

#include <algorithm>
#include <array>

#include "VeltrinCore/containers/GainMapJPEG.h"
#include "VeltrinCore/containers/TIFFBytes.h"

namespace veltrin::UprightJPEG {

namespace {

constexpr std::uint8_t app1 = 0xE1;
constexpr std::uint8_t app2 = 0xE2;
constexpr std::array<std::uint8_t, 6> exifSignature{'E', 'x', 'i', 'f', 0, 0};
constexpr std::array<std::uint8_t, 4> mpfSignature{'M', 'P', 'F', 0};
constexpr std::uint16_t orientationTag = 0x0112;
constexpr std::uint16_t shortType = 3;

bool begins(std::span<const std::uint8_t> jpeg, const GainMapJPEG::Segment& segment,
            std::span<const std::uint8_t> signature) {
    // The size test must come first, since std::equal would otherwise read past a short segment
    // body.
    return segment.body.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), jpeg.begin() + segment.body.begin);
}

// Sets a short orientation value of 1 in the EXIF body that starts at `exif` in `bytes`.
void markUpright(std::vector<std::uint8_t>& bytes, std::size_t exif, std::size_t end) {
    const std::span<const std::uint8_t> body(bytes.data() + exif, end - exif);
    auto tiff = TIFFBytes::exif(body);
    auto directory = tiff ? tiff->firstDirectory() : std::nullopt;
    auto entry = directory ? tiff->entry(*directory, orientationTag) : std::nullopt;
    // Leaves the bytes untouched when there is no readable orientation entry or its type is not
    // short, so the segment is then carried over as it was.
    if (!entry || entry->type != shortType)
        return;
    // The TIFF stream starts after the signature; a short value fills the first two bytes of
    // the value field, in the stream's byte order.
    const std::size_t value = exif + exifSignature.size() + entry->at + 8;
    const bool little = tiff->bytes()[0] == 'I';
    bytes[value] = little ? 1 : 0;
    bytes[value + 1] = little ? 0 : 1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> withUprightMetadata(std::span<const std::uint8_t> jpeg) {
    auto segments = GainMapJPEG::segments(jpeg);
    if (!segments)
        return std::nullopt;
    std::vector<std::uint8_t> upright;
    // The output never grows beyond the input, so this one allocation is enough.
    upright.reserve(jpeg.size());
    std::size_t copied = 0;
    std::optional<std::size_t> exif;
    for (const auto& segment : *segments) {
        if (segment.marker == app2 && begins(jpeg, segment, mpfSignature)) {
            // Copying stops at the segment's start and resumes at its body's end, so the marker
            // and length go along with the body.
            upright.insert(upright.end(), jpeg.begin() + copied, jpeg.begin() + segment.start);
            copied = segment.body.end;
        } else if (!exif && segment.marker == app1 && begins(jpeg, segment, exifSignature)) {
            // The body's place in the output, which differs from its input offset once an index
            // was dropped. It has to be worked out before the insert changes the size: with 400
            // bytes written, `copied` at 500 and a body at 504, it is 404.
            exif = upright.size() + (segment.body.begin - copied);
            upright.insert(upright.end(), jpeg.begin() + copied, jpeg.begin() + segment.body.end);
            // The output ends exactly with this segment at this moment, so its size serves as the
            // end of the EXIF body.
            markUpright(upright, *exif, upright.size());
            copied = segment.body.end;
        }
    }
    // Writes what follows the last edited segment, image data included; with no edits this is the
    // whole input.
    upright.insert(upright.end(), jpeg.begin() + copied, jpeg.end());
    return upright;
}

}  // namespace veltrin::UprightJPEG
