// What the preview's readers do with files that are broken or made to hurt: each must give up
// soon with its failure, within bounded memory, never hang or read forever.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/sound/SoundDecoder.h"
#include "VeltrinMedia/video/VideoFactsReader.h"
#include "VeltrinMedia/video/VideoPlayer.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

// Runs `action` on a thread of its own and tells whether it finished within two seconds; a
// FIFO's reader still waiting then is let go by opening the FIFO for writing.
bool finishesSoon(const std::function<void()>& action, const std::filesystem::path& fifo) {
    auto finished = std::async(std::launch::async, action);
    if (finished.wait_for(std::chrono::seconds(2)) == std::future_status::ready)
        return true;
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        close(writer);
    return false;
}

// The player's error once its first seek, to `at`, has completed or given up.
std::optional<std::string> playerError(const std::filesystem::path& url, double at = 0) {
    VideoPlayer player(
        url, [] { return 0.0; }, [] {});
    std::promise<void> done;
    player.seek(at, [&] { done.set_value(); });
    done.get_future().wait();
    return player.error();
}

// A grey baseline JPEG of `width` × `height` (multiples of 8) that FFmpeg decodes in full:
// every 8 × 8 block is the DC difference 0 and an end of block in the standard Huffman tables
// FFmpeg assumes when a file gives none, so four blocks take three bytes.
std::string greyJPEG(int width, int height) {
    auto be16 = [](int value) { return std::string{char(value >> 8), char(value & 0xff)}; };
    std::string jpeg = "\xff\xd8";
    jpeg += "\xff\xdb" + be16(67) + '\0' + std::string(64, '\1');
    jpeg += "\xff\xc0" + be16(11) + '\x08' + be16(height) + be16(width) + "\x01\x01\x11" + '\0';
    jpeg += "\xff\xda" + be16(8) + "\x01\x01" + '\0' + '\0' + "\x3f" + '\0';
    for (long blocks = long(width / 8) * (height / 8); blocks > 0; blocks -= 4)
        jpeg += "\x28\xa2\x8a";
    return jpeg + "\xff\xd9";
}

// Two frames of that JPEG in a QuickTime movie.
std::filesystem::path greyMovie(const std::filesystem::path& folder, int width, int height) {
    testing::writeFile(folder / "grey.jpg", greyJPEG(width, height));
    auto movie = folder / (std::to_string(width) + "x" + std::to_string(height) + ".mov");
    EXPECT_TRUE(testing::runQuietly({"ffmpeg", "-v", "error", "-y", "-framerate", "30", "-loop",
                                     "1", "-i", (folder / "grey.jpg").string(), "-frames:v", "2",
                                     "-c", "copy", movie.string()}));
    return movie;
}

// A second of 8000 Hz sound as PCM in a QuickTime movie whose sound description then claims
// `rate` samples a second.
std::filesystem::path soundClaiming(const std::filesystem::path& folder, int rate) {
    auto movie = folder / ("sound" + std::to_string(rate) + ".mov");
    EXPECT_TRUE(testing::runQuietly({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "sine=duration=1:sample_rate=8000", "-c:a", "pcm_s16le",
                                     movie.string()}));
    auto bytes = testing::readFile(movie);
    // The rate, 16.16 fixed point, ends the sample entry's first 32 bytes after its size.
    auto at = bytes.find("sowt") + 28;
    bytes.replace(at, 4, {char(rate >> 8), char(rate & 0xff), 0, 0});
    testing::writeFile(movie, bytes);
    return movie;
}

std::size_t soundBytes(const std::filesystem::path& url) {
    SoundDecoder decoder(url, SoundFormat{});
    std::size_t bytes = 0;
    for (auto piece = decoder.next(); !piece.empty(); piece = decoder.next())
        bytes += piece.size();
    return bytes;
}

bool soundOpens(const std::filesystem::path& url) {
    try {
        SoundDecoder decoder(url, SoundFormat{});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TEST(HostileVideo, NamesThatAreNoRegularFileAreRefusedWithoutReadingThem) {
    testing::TemporaryFolder folder;
    const auto fifo = folder / "fifo.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero.mp4");
    std::filesystem::create_directory(folder / "folder.mp4");
    for (const char* name : {"fifo.mp4", "zero.mp4", "folder.mp4"}) {
        SCOPED_TRACE(name);
        const auto url = folder / name;
        EXPECT_TRUE(
            finishesSoon([&] { EXPECT_EQ(VideoFactsReader::read(url), std::nullopt); }, fifo));
        EXPECT_TRUE(finishesSoon(
            [&] { EXPECT_EQ(playerError(url), std::string(Refusals::videoNoPicture)); }, fifo));
        EXPECT_TRUE(finishesSoon([&] { EXPECT_FALSE(soundOpens(url)); }, fifo));
    }
}

// Past the ceiling a few hundred kilobytes would decode into gigabytes of frames; up to it the
// picture is read as any other.
TEST(HostileVideo, APictureBeyondEveryCodecLevelIsRefusedBeforeItIsDecoded) {
    testing::TemporaryFolder folder;
    auto within = greyMovie(folder.path(), 640, 360);
    auto beyond = greyMovie(folder.path(), 8192, 4368);
    auto facts = VideoFactsReader::read(within);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->width, 640);
    EXPECT_EQ(playerError(within), std::nullopt);
    EXPECT_EQ(VideoFactsReader::read(beyond), std::nullopt);
    EXPECT_EQ(playerError(beyond), std::string(Refusals::videoNoPicture));
}

// Claiming 1 sample a second, one second of sound was stretched into 1.5 GB, 190 MB a piece, on
// the thread that feeds the sound output.
TEST(HostileVideo, ASoundRateNoRecordingHasIsSilenceRatherThanGigabytes) {
    testing::TemporaryFolder folder;
    EXPECT_GT(soundBytes(soundClaiming(folder.path(), 8000)), 47000u * 4);
    EXPECT_THROW(soundBytes(soundClaiming(folder.path(), 1)), VeltrinError);
}

// Seeking to the end of a clip with one key picture decodes every frame, for a tenth of a second
// and more; a player going away meanwhile gives the seek up and shows nothing more.
TEST(HostileVideo, GoingAwayDuringALongSeekGivesItUp) {
    testing::TemporaryFolder folder;
    auto clip = testing::makeClip(
        folder / "clip.mp4", {"-f", "lavfi", "-i", "color=size=1280x720:rate=30:duration=10"},
        testing::joined(testing::untaggedH264(), {"-g", "1000", "-sc_threshold", "0"}));
    std::atomic<int> shown{0};
    auto player = std::make_unique<VideoPlayer>(
        clip, [] { return 0.0; }, [&] { ++shown; });
    player->seek(9.99);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    player.reset();
    EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace veltrin
