#include "VeltrinMedia/colour/ToneMapTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "TestSupport.h"
#include "VeltrinMedia/video/VideoDecoder.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

class ToneMapTableTest : public ::testing::Test {
  protected:
    // The first picture of a one-frame clip of the lavfi `source`, 128 × 72 unless it says
    // otherwise, encoded in `pixelFormat` with BT.2020 primaries and matrix.
    FFmpegOwned<AVFrame> picture(const std::string& source, const char* pixelFormat,
                                 const char* transfer, const char* range) {
        auto clip =
            testing::makeClip(folder / "hdr.mp4", {"-f", "lavfi", "-i", source + ":r=25:d=0.04"},
                              {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", pixelFormat,
                               "-color_range", range, "-color_trc", transfer, "-color_primaries",
                               "bt2020", "-colorspace", "bt2020nc"});
        VideoDecoder decoder(
            VideoSource::open(clip, static_cast<std::int64_t>(std::filesystem::file_size(clip))));
        double seconds = 0;
        const AVFrame* decoded = decoder.next(seconds);
        EXPECT_NE(decoded, nullptr);
        return FFmpegOwned<AVFrame>(decoded ? av_frame_clone(decoded) : nullptr);
    }

    testing::TemporaryFolder folder;
};

// The same 4:2:0 picture in P010's layout: 10-bit codes in the high bits, Cb and Cr interleaved.
FFmpegOwned<AVFrame> inP010(const AVFrame* picture) {
    FFmpegOwned<AVFrame> packed(av_frame_alloc());
    packed->format = AV_PIX_FMT_P010LE;
    packed->width = picture->width;
    packed->height = picture->height;
    av_frame_copy_props(packed.get(), picture);
    EXPECT_GE(av_frame_get_buffer(packed.get(), 0), 0);
    auto row = [](const AVFrame* frame, int plane, int y) {
        return reinterpret_cast<std::uint16_t*>(frame->data[plane] + frame->linesize[plane] * y);
    };
    for (int y = 0; y < picture->height; ++y)
        for (int x = 0; x < picture->width; ++x)
            row(packed.get(), 0, y)[x] = static_cast<std::uint16_t>(row(picture, 0, y)[x] << 6);
    for (int y = 0; y < (picture->height + 1) / 2; ++y)
        for (int x = 0; x < (picture->width + 1) / 2; ++x) {
            row(packed.get(), 1, y)[2 * x] = static_cast<std::uint16_t>(row(picture, 1, y)[x] << 6);
            row(packed.get(), 1, y)[2 * x + 1] =
                static_cast<std::uint16_t>(row(picture, 2, y)[x] << 6);
        }
    return packed;
}

struct Differences {
    double mean = 0;
    int largest = 0;
    int beyondEight = 0;
    int values = 0;
};

// How far the R, G and B of `rgba` lie from those of the graph's `expected` RGBA picture.
Differences compared(const std::vector<std::uint8_t>& rgba, const AVFrame* expected) {
    Differences differences;
    double total = 0;
    for (int y = 0; y < expected->height; ++y)
        for (int x = 0; x < expected->width * 4; ++x) {
            if (x % 4 == 3)
                continue;
            int difference = std::abs(rgba[static_cast<std::size_t>(y * expected->width * 4 + x)] -
                                      expected->data[0][y * expected->linesize[0] + x]);
            total += difference;
            differences.largest = std::max(differences.largest, difference);
            differences.beyondEight += difference > 8;
            ++differences.values;
        }
    differences.mean = total / differences.values;
    return differences;
}

// Nearly every value within a level or two of the graph's, and none far off. The furthest lie
// where a bright colour's channel is near black: the graph's 1/2.4 power turns the small error of
// interpolating across a node step there into several levels (at most 10 in these pictures,
// whether zimg writes the graph with its plain, SSE2 or AVX2 code). Nodes that lose the negative
// light of colours outside BT.709 read 23 to 55 levels off in five of them.
TEST_F(ToneMapTableTest, ReadsPicturesWithinAFewLevelsOfTheToneMappingGraph) {
    static const struct {
        const char* name;
        const char* source;
        const char* pixelFormat;
        const char* transfer;
        const char* range;
        bool packed;  // read from P010
    } cases[] = {
        {"PQ grey", "color=c=gray:s=64x36", "yuv420p10le", "smpte2084", "tv", false},
        {"HLG red", "color=c=0xc02020:s=64x36", "yuv420p10le", "arib-std-b67", "tv", false},
        {"HLG bars", "smptehdbars=s=128x72", "yuv420p10le", "arib-std-b67", "tv", false},
        {"PQ test picture", "testsrc2=s=128x72", "yuv420p10le", "smpte2084", "tv", false},
        // The gradient's line comes from a fixed seed, which lavfi otherwise draws at random, so
        // that the picture is the same every run (over 60 lines, at most one value lay more than
        // 8 levels off, none more than 9).
        {"HLG gradient 4:2:2", "gradients=s=128x72:c0=0x2040ff:c1=0xffd020:seed=0", "yuv422p10le",
         "arib-std-b67", "tv", false},
        {"PQ bars 4:4:4 full range", "smptehdbars=s=128x72", "yuv444p10le", "smpte2084", "pc",
         false},
        {"HLG test picture P010", "testsrc2=s=128x72", "yuv420p10le", "arib-std-b67", "tv", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = picture(c.source, c.pixelFormat, c.transfer, c.range);
        ASSERT_TRUE(decoded);
        auto transfer = SDRToneMap::transferOf(decoded.get());
        ASSERT_TRUE(transfer);
        SDRToneMap graph(*transfer, {decoded->width, decoded->height, AV_PIX_FMT_RGBA, true});
        const AVFrame* expected = graph.map(decoded.get());
        auto read = c.packed ? inP010(decoded.get()) : std::move(decoded);
        ASSERT_TRUE(ToneMapTable::takes(read.get()));
        auto rgba = ToneMapTable(ToneMapTable::keyOf(read.get(), *transfer)).map(read.get());
        Differences differences = compared(rgba, expected);
        EXPECT_LE(differences.mean, 1.0);
        EXPECT_LE(differences.beyondEight, differences.values / 200);
        EXPECT_LE(differences.largest, 20);
    }
}

TEST_F(ToneMapTableTest, LeavesOtherPixelFormatsToTheGraph) {
    auto eightBit = picture("color=c=gray:s=64x36", "yuv420p", "smpte2084", "tv");
    ASSERT_TRUE(eightBit);
    EXPECT_FALSE(ToneMapTable::takes(eightBit.get()));
}

}  // namespace
}  // namespace veltrin
