/*
 * Checks the eight EXIF orientations from three sides: turning pixel buffers upright, reading the
 * orientation tag out of EXIF bytes, and deriving the value from the rotation and mirror
 * properties of a HEIF file. Pixel tests start from a numbered image, turn it and read the numbers
 * back, so expected results are plain number lists. Parser tests assemble small TIFF and HEIF byte
 * strings, well-formed and broken, and compare the value read.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "BoxBuilder.h"
#include "VeltrinMedia/heif/HEIFPrimaryItem.h"
#include "VeltrinMedia/image/EXIFOrientation.h"
#include "VeltrinMedia/image/Orientation.h"

namespace veltrin {
namespace {

using namespace testing;

// A 2 × 3 image whose pixel values are 1 … 6 row by row:
//   1 2
//   3 4
//   5 6
// stored in `channels` samples of `bytesPerSample` each, every sample of a pixel alike.
PixelBuffer numbered(int channels, int bytesPerSample) {
    auto pixels = PixelBuffer::make(2, 3, channels, bytesPerSample);
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < channels; ++c) {
            // In 16 bits the number is multiplied by 4097, or 0x1001, so that its two bytes
            // differ: 3 becomes 0x3003. With the bytes swapped it would read 0x0330 and divide
            // back to 0.
            std::uint16_t value =
                static_cast<std::uint16_t>((i + 1) * (bytesPerSample == 2 ? 4097 : 1));
            std::memcpy(&pixels.bytes[(std::size_t(i) * channels + c) * bytesPerSample], &value,
                        static_cast<std::size_t>(bytesPerSample));
        }
    return pixels;
}

std::vector<int> numbersOf(const PixelBuffer& pixels) {
    std::vector<int> numbers;
    for (std::size_t at = 0; at < pixels.bytes.size(); at += pixels.pixelBytes()) {
        std::uint16_t value = 0;
        std::memcpy(&value, &pixels.bytes[at], static_cast<std::size_t>(pixels.bytesPerSample));
        numbers.push_back(pixels.bytesPerSample == 2 ? value / 4097 : value);
        // The other samples of a pixel must equal the first, so a turn that scatters channels is
        // caught although only one number is returned.
        for (int c = 1; c < pixels.channels; ++c)
            EXPECT_EQ(std::memcmp(&pixels.bytes[at], &pixels.bytes[at + c * pixels.bytesPerSample],
                                  static_cast<std::size_t>(pixels.bytesPerSample)),
                      0);
    }
    return numbers;
}

TEST(Orientation, TurnsEveryOrientationUprightInEveryLayout) {
    struct Case {
        int orientation;
        int width;
        // The turned pixels row by row. At 6 the left column 1 3 5, read from the bottom, becomes
        // the top row 5 3 1. Orientations 0 and 9 lie outside 1 to 8 and must leave the image as
        // it is.
        std::vector<int> upright;
    } cases[] = {
        {1, 2, {1, 2, 3, 4, 5, 6}}, {2, 2, {2, 1, 4, 3, 6, 5}}, {3, 2, {6, 5, 4, 3, 2, 1}},
        {4, 2, {5, 6, 3, 4, 1, 2}}, {5, 3, {1, 3, 5, 2, 4, 6}}, {6, 3, {5, 3, 1, 6, 4, 2}},
        {7, 3, {6, 4, 2, 5, 3, 1}}, {8, 3, {2, 4, 6, 1, 3, 5}}, {0, 2, {1, 2, 3, 4, 5, 6}},
        {9, 2, {1, 2, 3, 4, 5, 6}},
    };
    struct Layout {
        int channels;
        int bytesPerSample;
    } layouts[] = {{1, 1}, {1, 2}, {2, 1}, {4, 1}, {4, 2}};
    for (const auto& layout : layouts)
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation << ", "
                                              << layout.channels << " × " << layout.bytesPerSample);
            auto upright = Orientation::upright(numbered(layout.channels, layout.bytesPerSample),
                                                c.orientation);
            EXPECT_EQ(upright.width, c.width);
            EXPECT_EQ(upright.height, 6 / c.width);
            EXPECT_EQ(Orientation::swapsSides(c.orientation), c.width == 3);
            EXPECT_EQ(numbersOf(upright), c.upright);
        }
}

TEST(Orientation, CombinesLikeDoingOneAfterTheOther) {
    auto image = numbered(1, 1);
    for (int first = 1; first <= 8; ++first)
        for (int second = 1; second <= 8; ++second) {
            SCOPED_TRACE(::testing::Message() << first << " then " << second);
            // The six pixels all differ, so each of the eight orientations gives a different
            // picture and equal buffers prove the right combination.
            EXPECT_EQ(Orientation::upright(image, Orientation::combined(first, second)),
                      Orientation::upright(Orientation::upright(image, first), second));
        }
}

// TIFF data with one directory entry: tag, type, count and a value in the first two bytes.
Bytes tiff(bool little, std::uint16_t tag, std::uint16_t type, std::uint16_t value) {
    auto number = [&](std::uint32_t v, int size) {
        auto bytes = bigEndian(v, size);
        if (little)
            std::reverse(bytes.begin(), bytes.end());
        return bytes;
    };
    // The directory starts at offset 8, right after the header. Its single entry has its value in
    // bytes 18 and 19, then two filler bytes, and a zero offset says that no directory follows.
    return concat({fourCC(little ? "II" : "MM"),
                   number(42, 2),
                   number(8, 4),
                   number(1, 2),
                   number(tag, 2),
                   number(type, 2),
                   number(1, 4),
                   number(value, 2),
                   {0, 0},
                   number(0, 4)});
}

TEST(EXIFOrientation, ReadsTheTagInEitherByteOrder) {
    Bytes cutShort = tiff(false, 0x0112, 3, 6);
    // 18 bytes end just before the value, so the entry has its tag, type and count but no
    // orientation.
    cutShort.resize(18);
    struct Case {
        const char* name;
        Bytes exif;
        std::optional<int> orientation;
    } cases[] = {
        {"big-endian", tiff(false, 0x0112, 3, 6), 6},
        {"little-endian", tiff(true, 0x0112, 3, 8), 8},
        {"with the Exif marker", concat({fourCC("Exif"), {0, 0}, tiff(true, 0x0112, 3, 3)}), 3},
        {"other tag", tiff(true, 0x0110, 3, 6), std::nullopt},
        {"out of range", tiff(false, 0x0112, 3, 9), std::nullopt},
        {"wrong type", tiff(false, 0x0112, 4, 6), std::nullopt},
        {"cut short", cutShort, std::nullopt},
        {"not TIFF", fourCC("JUNKJUNK"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exifOrientation(c.exif), c.orientation);
    }
}

// A HEIF file whose primary item 1 has the listed properties, in that order.
Bytes heifWith(std::initializer_list<Bytes> properties) {
    Bytes all, indices;
    std::uint8_t index = 1;
    for (const auto& property : properties) {
        all = concat({all, property});
        // ipma refers to properties by their place in ipco, counted from 1. Each index takes one
        // byte whose top bit is a flag, so the list must stay below 128 properties.
        indices.push_back(index++);
    }
    auto ipma =
        fullBox("ipma", 0,
                concat({bigEndian(1, 4), bigEndian(1, 2), bigEndian(indices.size(), 1), indices}));
    return concat({box("ftyp", concat({fourCC("heic"), bigEndian(0, 4)})),
                   fullBox("meta", 0,
                           concat({fullBox("pitm", 0, bigEndian(1, 2)),
                                   box("iprp", concat({box("ipco", all), ipma}))}))});
}

TEST(HEIFPrimaryItem, AppliesRotationAndMirrorInTheirOrder) {
    Bytes ispe = fullBox("ispe", 0, Bytes(8, 0));
    struct Case {
        const char* name;
        Bytes file;
        // irot counts quarter turns anticlockwise, so 3 of them equal one clockwise turn,
        // orientation 6. Order matters: 8 followed by 2 combines to 7, while 2 followed by 8 gives
        // 5.
        int orientation;
    } cases[] = {
        {"none", heifWith({ispe}), 1},
        {"quarter turn anticlockwise", heifWith({ispe, box("irot", {1})}), 8},
        {"half turn", heifWith({box("irot", {2})}), 3},
        {"three quarter turns", heifWith({box("irot", {3})}), 6},
        {"mirror top to bottom", heifWith({box("imir", {0})}), 4},
        {"mirror left to right", heifWith({box("imir", {1})}), 2},
        {"turn then mirror", heifWith({box("irot", {1}), box("imir", {1})}), 7},
        {"mirror then turn", heifWith({box("imir", {1}), box("irot", {1})}), 5},
        {"no container", fourCC("junk"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HEIFPrimaryItem::read(c.file).orientation, c.orientation);
    }
}

}  // namespace
}  // namespace veltrin
