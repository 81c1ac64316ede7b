// What the preview's readers do with files that are broken or made to hurt: each must give up
// soon with its failure, within bounded memory, never hang or read forever.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "TestSupport.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/SoundDecoder.h"
#include "VeltrinMedia/video/VideoFactsReader.h"
#include "VeltrinMedia/video/VideoPlayer.h"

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

// The player's error once its first seek has completed or given up.
std::optional<std::string> playerError(const std::filesystem::path& url) {
    VideoPlayer player(
        url, [] { return 0.0; }, [] {});
    std::promise<void> done;
    player.seek(0, [&] { done.set_value(); });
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

}  // namespace
}  // namespace veltrin
