/*
 * Checks where PNGProfileSize::exceeds draws its limit: a profile of exactly the limit passes, one
 * byte more does not, and bytes that are no PNG never exceed it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Photographs.h"
#include "VeltrinMedia/image/PNGProfileSize.h"
#include "VeltrinMedia/image/PNGWriter.h"

namespace veltrin {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(PNGProfileSize, OnlyAProfileBeyondTheLimitExceedsIt) {
    const auto png = PNGWriter::encode(PixelBuffer::make(4, 4, 3, 1));
    EXPECT_FALSE(PNGProfileSize::exceeds(bytesOf(png)));
    EXPECT_FALSE(PNGProfileSize::exceeds(bytesOf(testing::withProfileOf(png, 3144))));
    EXPECT_FALSE(PNGProfileSize::exceeds(bytesOf(testing::withProfileOf(png, 1000)), 1000));
    EXPECT_TRUE(PNGProfileSize::exceeds(bytesOf(testing::withProfileOf(png, 1001)), 1000));
    // Without a second argument the default limit applies: 3144 must stay within it, 64 << 20 =
    // 67,108,864 must not.
    EXPECT_TRUE(PNGProfileSize::exceeds(bytesOf(testing::withProfileOf(png, 64 << 20))));
    EXPECT_FALSE(PNGProfileSize::exceeds(bytesOf("not a PNG")));
}

}  // namespace
}  // namespace veltrin
