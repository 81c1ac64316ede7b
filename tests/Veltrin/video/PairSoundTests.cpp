#include "Veltrin/video/PairSound.h"

#include <gtest/gtest.h>

#include <QMediaDevices>
#include <QTest>

#include "Eventually.h"
#include "TestSupport.h"
#include "Veltrin/video/VideoPair.h"
#include "VeltrinPlatform/system/SystemClock.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

using testing::joined;

// Sound never stops the pictures: without an output device (as on a build machine), for a file
// without sound, or whatever the machine's default output does, nothing is reported.
TEST(PairSound, IsSilentWithoutADeviceOrASoundAndThePairPlaysOn) {
    testing::TemporaryFolder folder;
    auto sounding = testing::makeClip(
        folder / "sounding.mp4",
        joined(testing::testPicture("32x18", 30, 0.4), testing::tone("stereo", 0.4)),
        joined(testing::untaggedH264(), {"-c:a", "aac", "-shortest"}));
    auto silent = testing::makeClip(folder / "silent.mp4", testing::testPicture("32x18", 30, 0.4),
                                    testing::untaggedH264());

    PairSound noDevice(sounding, silent, QAudioDevice(), systemClock());
    noDevice.play(false, 0, 0);
    EXPECT_FALSE(noDevice.isSounding());
    PairSound noSound(sounding, silent, QMediaDevices::defaultAudioOutput(), systemClock());
    noSound.play(true, 0, 0);
    EXPECT_FALSE(noSound.isSounding());
    noSound.pause();

    VideoPair pair(sounding, silent);
    ASSERT_TRUE(testing::eventually([&] { return pair.isReady(); }));
    pair.setTimeline(VideoTimeline(0.4, 30));
    pair.play();
    pair.setSoundFromCopy(true);
    pair.setSoundFromCopy(false);
    EXPECT_TRUE(testing::eventually([&] { return !pair.isPlaying(); }));
    EXPECT_EQ(pair.error(), std::nullopt);
    EXPECT_GT(pair.originalPicture().seconds, 0.2);
}

}  // namespace
}  // namespace veltrin
