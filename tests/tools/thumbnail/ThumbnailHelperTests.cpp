#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "ColourProfiles.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

const std::filesystem::path helper = VELTRIN_TEST_ROOT "/Helpers/VeltrinThumbnail";

// The helper's answer to a request for `file`'s picture, read as the application reads it:
// through a pipe, since the helper may write no file (its complaint, if any, comes the same way).
ProcessEnding rowPicture(const std::filesystem::path& file) {
    ChildProcess child;
    child.program = helper;
    child.arguments = {file.string(), "32"};
    child.captureOutput = true;
    return PosixProcessRunner::shared().run(child);
}

// A JPEG's row picture is drawn in sRGB as the worker reads its colours: through its profile
// when our colour layer reads one, as sRGB when the profile is no profile at all. The picture
// carries no profile, so none the PNG cannot hold (random bytes, a length of 4 GB) stops it.
TEST(ThumbnailHelper, DrawsAJPEGInSRGBAsTheWorkerReadsItsColours) {
    const auto linear = testing::rgbProfile("Linear", testing::Primaries::sRGB, 1.0);
    auto claimingFourGB = linear;
    claimingFourGB.replace(0, 4, "\xFF\xFF\xFF\xFF");
    std::string randomBytes(3000, '\0');
    for (std::size_t i = 0; i < randomBytes.size(); ++i)
        randomBytes[i] = static_cast<char>((i * 7919 + 13) >> 3);
    struct Case {
        const char* name;
        std::string profile;
        int level;  // the gray level 128 drawn in sRGB
    } cases[] = {
        {"no profile", "", 128},
        {"random bytes", randomBytes, 128},
        {"a linear profile", linear, 188},
        {"a linear profile claiming 4 GB", claimingFourGB, 188},
    };
    auto gray = PixelBuffer::make(64, 48, 3, 1);
    std::fill(gray.bytes.begin(), gray.bytes.end(), 128);
    testing::TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto jpeg = folder / "photo.jpg";
        JPEGEncoder::write(gray, jpeg, 95, c.profile);
        const auto ending = rowPicture(jpeg);
        ASSERT_TRUE(ending.succeeded()) << ending.output;
        const auto picture = ImageSource::fromBytes({ending.output.begin(), ending.output.end()});
        ASSERT_EQ(picture.typeIdentifier(), "public.png");
        EXPECT_EQ(picture.properties().iccProfile, "");
        const auto pixels = picture.decodeRGBA8();
        EXPECT_EQ(pixels.width, 32);
        EXPECT_EQ(pixels.height, 24);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(pixels.row(12)[4 * 16 + channel], c.level, 4);
    }
}

// A page whose box holds a number no double holds has no size to draw at: it gets no picture,
// so its row keeps the symbol of a document rather than a dot of white.
TEST(ThumbnailHelper, GivesNoPictureOfAPageOfNoFiniteSize) {
    const auto huge = "1" + std::string(400, '0') + ".0";
    testing::TemporaryFolder folder;
    const auto pdf = folder / "boxed.pdf";
    testing::writeFile(pdf,
                       "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                       "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                       "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                           huge + " 792] >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    const auto ending = rowPicture(pdf);
    EXPECT_FALSE(ending.succeeded());
    const auto picture = ImageSource::fromBytes({ending.output.begin(), ending.output.end()});
    EXPECT_FALSE(picture.typeIdentifier().has_value()) << *picture.typeIdentifier();
}

// The helper may write no file, but one whose complaint a shell sends to a file still ends with
// its own status for a file it cannot draw, not by the signal a write past its limit raises.
TEST(ThumbnailHelper, ComplainingIntoAFileEndsWithItsStatus) {
    testing::TemporaryFolder folder;
    const auto damaged = folder / "damaged.mp4";
    testing::writeFile(damaged, std::string(4096, 'x'));
    const auto complaint = folder / "complaint.txt";
    const auto status = std::system(("exec '" + helper.string() + "' '" + damaged.string() +
                                     "' 32 >/dev/null 2>'" + complaint.string() + "'")
                                        .c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Phones' HEVC clips, ten bits a sample: an 8K one, whose each picture FFmpeg holds in 100 MB,
// and a 4K one in open groups of pictures, whose later key pictures refer to pictures before
// them, which a decoder given only key pictures makes up. The helper draws the first picture of
// each every time, holding at its peak no more than FFmpeg holds to decode that picture on one
// thread.
TEST(ThumbnailHelper, DrawsPhonesHEVCClipsHoldingNoMoreThanFFmpeg) {
    struct Case {
        const char* name;
        const char* picture;  // FFmpeg's source of it
        const char* x265;     // x265's settings
        int height;           // of the 32 pixels wide row picture
    } cases[] = {
        {"8K", "color=c=gray:size=7680x4320:rate=30:d=0.0667", "log-level=error", 18},
        {"4K in open groups of pictures", "color=c=gray:size=3840x2160:rate=25:d=0.5",
         "log-level=error:keyint=6", 18},
    };
    testing::TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clip =
            testing::makeClip(folder / "clip.mp4", {"-f", "lavfi", "-i", c.picture},
                              {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", c.x265,
                               "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1"});
        const auto ffmpeg =
            testing::runPiped({"/usr/bin/ffmpeg", "-v", "error", "-threads", "1", "-i",
                               clip.string(), "-frames:v", "1", "-f", "null", "-"});
        ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.err;
        const auto drawn = testing::runPiped({helper.string(), clip.string(), "32"});
        ASSERT_EQ(drawn.status, 0) << drawn.err;
        const auto pixels =
            ImageSource::fromBytes({drawn.out.begin(), drawn.out.end()}).decodeRGBA8();
        EXPECT_EQ(pixels.width, 32);
        EXPECT_EQ(pixels.height, c.height);
#ifndef __SANITIZE_ADDRESS__  // whose allocator holds on to what is freed
        EXPECT_LE(drawn.peakResidentBytes, ffmpeg.peakResidentBytes);
#endif
    }
}

}  // namespace
}  // namespace veltrin
