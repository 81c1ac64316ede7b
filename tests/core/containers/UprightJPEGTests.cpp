/*
 * Checks the rewriting of a JPEG's metadata after its pixels were turned upright, by comparing
 * whole files byte for byte. The orientation is reset to 1 and the MPF segment dropped, while
 * other segments and the scan stay as they were.
 */
#include <gtest/gtest.h>

#include <string>

#include "VeltrinCore/containers/UprightJPEG.h"

namespace veltrin {
namespace {

using namespace std::string_literals;

std::string segment(char marker, const std::string& body) {
    const auto length = body.size() + 2;
    return std::string{'\xFF', marker, static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           body;
}

// Little-endian EXIF whose only entry is the orientation.
std::string exif(char orientation) {
    // The count of 24 keeps the embedded zeros. The orientation is a 16-bit value padded to 4
    // bytes, and the last four zeros say that no further IFD follows.
    return std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24) +
           std::string{orientation, '\0', '\0', '\0', '\0', '\0', '\0', '\0'};
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(UprightJPEG, TheOrientationBecomesOneAndTheMultiPictureIndexGoes) {
    const std::string scan = "\xFF\xDA\x00\x02 scan data \xFF\xD9"s;
    // 8 is a rotated orientation. The second APP1, holding XMP, must survive, so segments are told
    // apart by content and not by marker alone.
    const auto turned = std::string("\xFF\xD8") + segment('\xE1', exif(8)) +
                        segment('\xE2', std::string("MPF\0index", 9)) +
                        segment('\xE1', "http://ns.adobe.com/xap/1.0/\0"s) + scan;
    const auto upright = std::string("\xFF\xD8") + segment('\xE1', exif(1)) +
                         segment('\xE1', "http://ns.adobe.com/xap/1.0/\0"s) + scan;
    EXPECT_EQ(UprightJPEG::withUprightMetadata(bytesOf(turned)), bytesOf(upright));
}

TEST(UprightJPEG, AFileWithoutMetadataStaysAsItIsAndUnreadableOnesGiveNothing) {
    const auto plain = bytesOf(std::string("\xFF\xD8\xFF\xDA\x00\x02 data"s));
    EXPECT_EQ(UprightJPEG::withUprightMetadata(plain), plain);
    EXPECT_FALSE(UprightJPEG::withUprightMetadata(bytesOf("not a JPEG")));
}

}  // namespace
}  // namespace veltrin
