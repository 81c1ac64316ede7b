/*
 * Checks the argument lists built for x264, the parsing of its progress lines and the code digest
 * of an ELF file. One 720p plan goes through the builders, and the ends of the lists are compared
 * word for word, because an option must stay next to its value and the input comes last. The
 * parser and the digest are also given malformed input, which must yield no value instead of a
 * wrong one.
 */
#include <gtest/gtest.h>

#include "VeltrinCore/video/X264Arguments.h"
#include "VeltrinCore/video/X264Pin.h"

namespace veltrin {
namespace {

VideoPlan plan720p(bool fullRange = false) {
    return VideoPlan{1280,   720,    30000, 1001,  "crf",     2000,         std::nullopt,
                     10'000, 10'000, 5,     "3.1", fullRange, std::nullopt, true};
}

// The count must not exceed the list's length, or the start iterator would fall before begin().
std::vector<std::string> tail(const std::vector<std::string>& list, std::size_t count) {
    return {list.end() - static_cast<std::ptrdiff_t>(count), list.end()};
}

TEST(X264Arguments, CommonOptionsAndPasses) {
    auto common = X264Arguments::common(plan720p());
    EXPECT_EQ(common.size(), 38u);
    EXPECT_EQ(tail(common, 10),
              (std::vector<std::string>{"--range", "tv", "--colorprim", "bt709", "--transfer",
                                        "bt709", "--colormatrix", "bt709", "--demuxer", "y4m"}));
    EXPECT_EQ(std::vector<std::string>(common.begin(), common.begin() + 8),
              (std::vector<std::string>{"--preset", "slow", "--profile", "high", "--level", "3.1",
                                        "--ref", "5"}));
    auto full = X264Arguments::common(plan720p(true));
    // Full range adds one option pair, --input-range pc, so 38 becomes 40 and the compared tail
    // grows from 10 to 12.
    EXPECT_EQ(full.size(), 40u);
    EXPECT_EQ(tail(full, 12),
              (std::vector<std::string>{"--range", "pc", "--colorprim", "bt709", "--transfer",
                                        "bt709", "--colormatrix", "bt709", "--demuxer", "y4m",
                                        "--input-range", "pc"}));

    auto plan = plan720p();
    plan.crf = 21.5;
    EXPECT_EQ(tail(X264Arguments::constantQuality(plan, "/s/video.mkv"), 5),
              (std::vector<std::string>{"--crf", "21.5", "--output", "/s/video.mkv", "-"}));
    // With no crf in the plan the value falls back to 23; index 1 of the last five words is the
    // one after --crf.
    EXPECT_EQ(tail(X264Arguments::constantQuality(plan720p(), "v"), 5)[1], "23");
    // The first pass is run for its statistics, so its video goes to /dev/null. The second pass
    // must get the same stats path and bitrate.
    EXPECT_EQ(
        tail(X264Arguments::firstPass(plan720p(), "/s/pass.log"), 10),
        (std::vector<std::string>{"--bitrate", "2000", "--stats", "/s/pass.log", "--slow-firstpass",
                                  "--pass", "1", "--output", "/dev/null", "-"}));
    EXPECT_EQ(tail(X264Arguments::secondPass(plan720p(), "/s/pass.log", "/s/video.mkv"), 9),
              (std::vector<std::string>{"--bitrate", "2000", "--stats", "/s/pass.log", "--pass",
                                        "2", "--output", "/s/video.mkv", "-"}));
    EXPECT_EQ(X264Arguments::y4mHeader(plan720p()),
              "YUV4MPEG2 W1280 H720 F30000:1001 Ip A1:1 C420mpeg2 XYSCSS=420MPEG2\n");
}

TEST(X264Arguments, ProgressLines) {
    struct Case {
        const char* line;
        std::optional<std::int64_t> frames;
    } cases[] = {
        {"1234 frames: 29.97 fps, 1500 kb/s", 1234},
        {"   77 frames: 12.00 fps", 77},
        {"frames: 12", std::nullopt},
        {"1234 encoded", std::nullopt},
        {"+12 frames:", 12},
        {"+-12 frames:", std::nullopt},
        {"12x frames:", std::nullopt},
        {"99999999999999999999 frames:", std::nullopt},
        {"", std::nullopt},
    };
    // Leading blanks and a single plus sign are accepted. A count too large for 64 bits gives no
    // value instead of wrapping.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(X264Arguments::frames(c.line), c.frames);
    }
}

// A little ELF file with one note segment holding a GNU build id.
std::vector<std::uint8_t> tinyELF(std::uint8_t buildIdByte, std::uint8_t codeByte) {
    // These 172 bytes are the file header at 0–63, one program header at 64–119, the note at
    // 120–155 and 16 bytes outside any segment.
    std::vector<std::uint8_t> file(64 + 56 + 36 + 16, 0);
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::copy(std::begin(ident), std::end(ident), file.begin());
    // Multi-byte fields are little-endian and the values here fit in one byte, so setting the
    // lowest byte is enough.
    file[32] = 64;  // program headers right after the file header
    file[54] = 56;
    file[56] = 1;
    std::size_t header = 64;
    file[header] = 4;        // PT_NOTE
    file[header + 8] = 120;  // offset
    file[header + 32] = 36;  // size
    file[header + 48] = 4;   // alignment
    // Name size 4 and description size 20 follow from the layout: 12 bytes of sizes and type plus
    // the name end at 136, where the build id starts.
    const std::uint8_t note[] = {4, 0, 0, 0, 20, 0, 0, 0, 3, 0, 0, 0, 'G', 'N', 'U', 0};
    std::copy(std::begin(note), std::end(note), file.begin() + 120);
    std::fill(file.begin() + 136, file.begin() + 156, buildIdByte);
    // The last byte lies outside the note, so changing it must change the digest.
    file.back() = codeByte;
    return file;
}

TEST(X264Pin, CodeDigestIgnoresOnlyTheBuildId) {
    auto digest = X264Pin::codeDigest(tinyELF(1, 0));
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->size(), 64u);
    EXPECT_EQ(X264Pin::codeDigest(tinyELF(2, 0)), digest);
    EXPECT_NE(X264Pin::codeDigest(tinyELF(1, 1)), digest);

    auto bigEndian = tinyELF(1, 0);
    bigEndian[5] = 2;
    auto truncatedNote = tinyELF(1, 0);
    truncatedNote[120 + 4] = 200;  // a description reaching past the segment
    auto shortHeaders = tinyELF(1, 0);
    shortHeaders[54] = 40;
    auto headersBeyond = tinyELF(1, 0);
    // Nine headers of 56 bytes from offset 64 would end at 568, past the 172-byte file.
    headersBeyond[56] = 9;
    for (const auto& broken : {std::vector<std::uint8_t>(31, 0x7F), bigEndian, truncatedNote,
                               shortHeaders, headersBeyond}) {
        EXPECT_EQ(X264Pin::codeDigest(broken), std::nullopt);
    }
}

}  // namespace
}  // namespace veltrin
