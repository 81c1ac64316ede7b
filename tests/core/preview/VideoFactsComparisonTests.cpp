/*
 * Checks the table that sets an original video's facts beside its copy's. Static functions turn
 * the facts into text for picture, frame rate and sound; the constructor gathers such texts into
 * lines and adds a note where HDR was lost. The expected texts are exact, separators and spaces
 * included.
 */
#include "VeltrinCore/preview/VideoFactsComparison.h"

#include <gtest/gtest.h>

#include <limits>

namespace veltrin {
namespace {

// The byte size is not set here; a test that compares sizes fills it in afterwards.
VideoFacts facts(std::int64_t width, std::int64_t height, double fps, std::int64_t channels,
                 std::int64_t bitsPerSecond, bool hdr = false) {
    VideoFacts f;
    f.width = width;
    f.height = height;
    f.fps = fps;
    f.audioChannels = channels;
    f.audioBitsPerSecond = bitsPerSecond;
    f.hdr = hdr;
    return f;
}

// Known sizes get a short name in front, while 1000 by 562 shows its numbers alone. Frame rates
// keep at most two decimals and drop trailing zeros, so 23.976 reads 23.98 and 12.5 stays as it
// is; zero or a value that is not a number reads "Not stated". Sound rates round to whole
// kilobits, 95500 to 96, and are left out at 0. Without channels the sound is "None", whatever
// rate is given.
TEST(VideoFactsComparison, TextsOfEachFact) {
    static const struct {
        const char* name;
        VideoFacts facts;
        const char *picture, *rate, *sound;
    } cases[] = {
        {"full HD stereo", facts(1920, 1080, 30, 2, 128000), "1080p \u00B7 1920 \u00D7 1080",
         "30 fps", "Stereo \u00B7 128 kbit/s"},
        {"4K mono", facts(3840, 2160, 29.97002997, 1, 95500), "4K \u00B7 3840 \u00D7 2160",
         "29.97 fps", "Mono \u00B7 96 kbit/s"},
        {"odd size, film rate", facts(1000, 562, 23.976, 6, 0), "1000 \u00D7 562", "23.98 fps",
         "6 channels"},
        {"no sound despite a rate", facts(1280, 720, 12.5, 0, 64000), "720p \u00B7 1280 \u00D7 720",
         "12.5 fps", "None"},
        {"rate not stated", facts(640, 360, 0, 2, 0), "360p \u00B7 640 \u00D7 360", "Not stated",
         "Stereo"},
        {"rate not a number", facts(640, 360, std::numeric_limits<double>::quiet_NaN(), 2, 0),
         "360p \u00B7 640 \u00D7 360", "Not stated", "Stereo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoFactsComparison::picture(c.facts), c.picture);
        EXPECT_EQ(VideoFactsComparison::frameRate(c.facts), c.rate);
        EXPECT_EQ(VideoFactsComparison::sound(c.facts), c.sound);
    }
}

TEST(VideoFactsComparison, FiveLinesInOrderWithChanges) {
    VideoFacts original = facts(3840, 2160, 60, 2, 256000, true);
    // Megabytes count 1,000,000 bytes, so this reads 48.3 MB, and the copy's 5,000,000 reads 5 MB
    // without a decimal.
    original.bytes = 48'300'000;
    VideoFacts copy = facts(1920, 1080, 30, 2, 128000);
    copy.bytes = 5'000'000;
    VideoFactsComparison table(original, copy, false);
    using Line = VideoFactsComparison::Line;
    std::vector<Line> want = {
        {"Size", "48.3 MB", "5 MB"},
        {"Picture", "4K \u00B7 3840 \u00D7 2160", "1080p \u00B7 1920 \u00D7 1080"},
        {"Frame rate", "60 fps", "30 fps"},
        {"Colour", "HDR", "SDR"},
        {"Sound", "Stereo \u00B7 256 kbit/s", "Stereo \u00B7 128 kbit/s"},
    };
    // The order is part of the check, since lines are compared by position.
    EXPECT_EQ(table.lines, want);
    EXPECT_TRUE(table.lines[0].changed());
    EXPECT_FALSE((Line{"Sound", "Stereo", "Stereo"}.changed()));
    // A line has changed when its two texts differ at all, even by one trailing space.
    EXPECT_TRUE((Line{"Sound", "Stereo", "Stereo "}.changed()));
}

TEST(VideoFactsComparison, HDRNoteOnlyWhenAnHDROriginalBecameSDR) {
    VideoFacts hdr = facts(1920, 1080, 30, 2, 0, true);
    VideoFacts sdr = facts(1920, 1080, 30, 2, 0);
    // The last argument tells whether the screen shows HDR, and it picks between the two wordings.
    // It cannot bring up a note by itself: the original must be HDR and the copy not.
    EXPECT_EQ(VideoFactsComparison(hdr, sdr, false).hdrNote,
              "The original is HDR, but this screen shows it in SDR. On an HDR screen its "
              "highlights look brighter than the share copy's, which is SDR by design.");
    EXPECT_EQ(VideoFactsComparison(hdr, sdr, true).hdrNote,
              "The original is HDR and plays in HDR on this screen; the share copy is SDR, as "
              "message apps show it. Its highlights look dimmer by design: that is the "
              "conversion, not a flaw.");
    EXPECT_EQ(VideoFactsComparison(hdr, hdr, false).hdrNote, std::nullopt);
    EXPECT_EQ(VideoFactsComparison(sdr, sdr, false).hdrNote, std::nullopt);
    EXPECT_EQ(VideoFactsComparison(sdr, hdr, true).hdrNote, std::nullopt);
}

}  // namespace
}  // namespace veltrin
