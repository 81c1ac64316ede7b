#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VeltrinCore/containers/GainMapJPEG.h"
#include "VeltrinWorker/tools/ToolRunner.h"

namespace veltrin {
namespace {

using GainMapJPEG::Bytes;

std::string asText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
Bytes asBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Joins gain maps to JPEGs made by Debian's libjpeg-turbo tools and decodes the result with
// them, so the layout is checked by a real decoder rather than by our own reader alone.
class JoinedJPEG : public ::testing::Test {
  protected:
    // A gradient image of the given size, encoded by cjpeg.
    Bytes encode(const std::string& name, int width, int height, bool grayscale) {
        std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                ppm += {static_cast<char>(x * 4), static_cast<char>(y * 5), static_cast<char>(90)};
        }
        testing::writeFile(scratch / (name + ".ppm"), ppm);
        std::vector<std::string> arguments{"-quality", "85"};
        if (grayscale)
            arguments.push_back("-grayscale");
        arguments.insert(arguments.end(), {"-outfile", (scratch / name).string(),
                                           (scratch / (name + ".ppm")).string()});
        EXPECT_TRUE(runner.toolAt("/usr/bin/cjpeg", arguments).succeeded())
            << testing::readFile(codecLog());
        return asBytes(testing::readFile(scratch / name));
    }

    // Decodes with djpeg, which exits 0 only without a warning; gives the PPM it wrote.
    std::string decode(const Bytes& jpeg) {
        testing::writeFile(scratch / "decoded.jpg", asText(jpeg));
        const bool decoded =
            runner
                .toolAt("/usr/bin/djpeg", {"-outfile", (scratch / "decoded.ppm").string(),
                                           (scratch / "decoded.jpg").string()})
                .succeeded();
        EXPECT_TRUE(decoded) << testing::readFile(codecLog());
        return decoded ? testing::readFile(scratch / "decoded.ppm") : "";
    }

    std::filesystem::path codecLog() const { return scratch / "codec.log"; }

    testing::TemporaryFolder scratch;
    RunState state;
    ToolRunner runner{scratch.path(), scratch.path(), state,
                      [](const std::filesystem::path&) { return false; }};
};

// `jpeg` grown to exactly `size` bytes by a comment segment right after its start-of-image.
Bytes paddedTo(const Bytes& jpeg, std::size_t size) {
    const std::size_t length = size - jpeg.size() - 2;
    Bytes padded{0xFF,
                 0xD8,
                 0xFF,
                 0xFE,
                 static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length)};
    padded.resize(padded.size() + length - 2, 'x');
    padded.insert(padded.end(), jpeg.begin() + 2, jpeg.end());
    return padded;
}

TEST_F(JoinedJPEG, DecodesAsThePrimaryAndGivesTheGainMapBack) {
    const Bytes primary = encode("primary.jpg", 64, 48, false);
    const Bytes gainMap = paddedTo(encode("gainmap.jpg", 16, 12, true), 1'000);
    ASSERT_EQ(gainMap.size(), 1'000u);
    ASSERT_EQ(decode(gainMap).substr(0, 2), "P5");

    const auto joined = GainMapJPEG::attaching(gainMap, primary);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->size(), primary.size() + 94 + 1'000);
    const std::string pixels = decode(*joined);
    EXPECT_EQ(pixels.substr(0, 9), "P6\n64 48\n");
    EXPECT_EQ(pixels, decode(primary));
    EXPECT_EQ(GainMapJPEG::secondaryImage(*joined), gainMap);
}

}  // namespace
}  // namespace veltrin
