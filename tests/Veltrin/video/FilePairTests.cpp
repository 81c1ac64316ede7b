#include <gtest/gtest.h>

#include <QTest>

#include <cmath>

#include "TestSupport.h"
#include "Veltrin/video/VideoPair.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

using testing::joined;
using testing::makeClip;
using testing::testPicture;

// Half a second at 30 fps, with B-frames, as original and copy.
class FilePairTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto options = joined(testing::bt709H264(), {"-g", "6", "-bf", "2"});
        auto original = makeClip(folder / "original.mp4", testPicture("64x36", 30, 0.5), options);
        auto copy = makeClip(folder / "copy.mp4", testPicture("48x28", 30, 0.5), options);
        pair = std::make_unique<VideoPair>(original, copy);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pair->isReady(); }, 5000));
        pair->setTimeline(VideoTimeline(0.5, 30));
    }

    // Both players show frame `index`, by presentation time.
    bool bothShow(int index) const {
        auto a = pair->originalPicture();
        auto b = pair->copyPicture();
        return !a.image.isNull() && !b.image.isNull() &&
               std::abs(a.seconds - index / 30.0) < 1e-6 &&
               std::abs(b.seconds - index / 30.0) < 1e-6;
    }

    bool eventually(const std::function<bool()>& holds) const {
        return QTest::qWaitFor(holds, 5000);
    }

    testing::TemporaryFolder folder;
    std::unique_ptr<VideoPair> pair;
};

TEST_F(FilePairTest, StepsShowTheSameFrameOnBothAndPlayFromTheLastFrameStartsOver) {
    pair->step(0);
    ASSERT_TRUE(eventually([&] { return bothShow(0); }));
    pair->step(1);
    ASSERT_TRUE(eventually([&] { return bothShow(1); }));
    EXPECT_EQ(pair->originalPicture().image.size(), QSize(64, 36));
    EXPECT_EQ(pair->copyPicture().image.size(), QSize(48, 28));

    pair->step(100);
    ASSERT_TRUE(eventually([&] { return bothShow(14); }));
    pair->play();
    EXPECT_TRUE(pair->isPlaying());
    EXPECT_TRUE(eventually([&] { return pair->originalPicture().seconds < 0.2; }));
    EXPECT_TRUE(eventually([&] { return !pair->isPlaying(); }));  // stops at the end
    EXPECT_EQ(pair->error(), std::nullopt);
}

TEST_F(FilePairTest, ACopyThatCannotBeReadIsReportedAndGoingAwayMidSeekJoins) {
    testing::writeFile(folder / "garbage.mp4", std::string(2048, 'x'));
    VideoPair broken(folder / "original.mp4", folder / "garbage.mp4");
    EXPECT_TRUE(QTest::qWaitFor([&] { return broken.error().has_value(); }, 5000));
    EXPECT_EQ(broken.error(), QString(VideoPair::copyFailedSentence));
    EXPECT_FALSE(broken.isReady());

    pair->step(7);
    pair->play();
    pair.reset();
}

}  // namespace
}  // namespace veltrin
