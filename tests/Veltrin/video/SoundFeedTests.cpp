#include "Veltrin/video/SoundFeed.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Eventually.h"
#include "FakeClock.h"
#include "StalledMount.h"
#include "TestSupport.h"
#include "VeltrinMedia/sound/SoundDecoder.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

// 48 kHz stereo 16-bit: 192 bytes a millisecond.
constexpr qint64 bytesPerMs = 192;

QByteArray soundFrom(const std::filesystem::path& url, const SoundFormat& format, double at) {
    SoundDecoder decoder(url, format);
    decoder.seek(at);
    QByteArray all;
    for (auto piece = decoder.next(); !piece.empty(); piece = decoder.next())
        all.append(reinterpret_cast<const char*>(piece.data()),
                   static_cast<qsizetype>(piece.size()));
    return all;
}

// The sink plays what it takes after what it holds; the feed times its sound by the pictures'
// clock and what the sink reports as played, not by when the sink happens to pull.
TEST(SoundFeed, IsSilentUntilThePicturesStartAndSkipsWhatTheSinkWouldPlayLate) {
    testing::TemporaryFolder folder;
    auto clip = testing::makeClip(
        folder / "clip.mp4",
        testing::joined(testing::testPicture("32x18", 30, 0.6), testing::tone("stereo", 0.6)),
        testing::joined(testing::untaggedH264(), {"-c:a", "aac", "-shortest"}));
    SoundFormat format{48000, 2, SoundFormat::Sample::int16};
    auto sound = soundFrom(clip, format, 0.1);
    testing::FakeClock clock;
    double heard = 0;
    SoundFeed feed(clip, format, 0.1, 0.15, clock, [&] { return heard; });
    QSignalSpy read(&feed, &SoundFeed::soundRead);
    ASSERT_TRUE(testing::eventually([&] { return read.count() == 1; }));

    auto first = feed.read(200 * bytesPerMs);  // the sink fills its buffer at once
    ASSERT_EQ(first.size(), 200 * bytesPerMs);
    EXPECT_EQ(first.left(150 * bytesPerMs), QByteArray(150 * bytesPerMs, 0));
    EXPECT_EQ(first.mid(150 * bytesPerMs), sound.left(50 * bytesPerMs));

    clock.advance(0.03);  // in step: 30 ms played, so the sink still holds 170 ms
    heard = 0.03;
    EXPECT_EQ(feed.read(10 * bytesPerMs), sound.mid(50 * bytesPerMs, 10 * bytesPerMs));

    clock.advance(0.07);  // the sink played nothing more: it is 70 ms behind, so 70 ms are skipped
    EXPECT_EQ(feed.read(10 * bytesPerMs), sound.mid(130 * bytesPerMs, 10 * bytesPerMs));
}

// The sink pulls on the main thread, which never waits on the file: with the file on a share that
// stops answering, the feed is made and pulled at once and gives silence, and once the share
// answers, the sound due by then.
TEST(SoundFeed, AShareThatStopsAnsweringIsHeardAsSilenceNeverWaitedFor) {
    testing::TemporaryFolder folder;
    testing::StalledMount share(folder / "share");
    VELTRIN_SKIP_UNLESS_MOUNTED(share);
    auto clip = testing::makeClip(
        share.backing() / "clip.mp4",
        testing::joined(testing::testPicture("32x18", 30, 0.6), testing::tone("stereo", 0.6)),
        testing::joined(testing::untaggedH264(), {"-c:a", "aac", "-shortest"}));
    SoundFormat format{48000, 2, SoundFormat::Sample::int16};
    auto sound = soundFrom(clip, format, 0);
    share.stallLooks(true);
    share.stallReads(true);
    // Far longer than anything below takes: a feed that waited on the share would show it.
    testing::StallRelease looks(share, 30, testing::Stalled::looks);
    testing::StallRelease reads(share, 30, testing::Stalled::reads);
    testing::FakeClock clock;
    double heard = 0;
    SoundFeed feed(share.mount() / "clip.mp4", format, 0, 0, clock, [&] { return heard; });
    QSignalSpy read(&feed, &SoundFeed::soundRead);
    EXPECT_EQ(feed.read(100 * bytesPerMs), QByteArray(100 * bytesPerMs, 0));
    EXPECT_FALSE(looks.lifted() || reads.lifted()) << "the feed waited on the share";

    looks.lift();
    reads.lift();
    ASSERT_TRUE(testing::eventually([&] { return read.count() == 1; }));
    // The 100 ms of silence are behind the sink now: the sound goes on from where it is due.
    EXPECT_EQ(feed.read(10 * bytesPerMs), sound.mid(100 * bytesPerMs, 10 * bytesPerMs));
}

}  // namespace
}  // namespace veltrin
