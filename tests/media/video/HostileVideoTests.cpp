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

}  // namespace
}  // namespace veltrin
