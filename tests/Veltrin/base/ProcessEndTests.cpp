#include "Veltrin/base/ProcessEnd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Polled.h"
#include "StalledMount.h"
#include "TestSupport.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// A process whose thread is stuck in a file system that stopped answering, as the application's
// looks at an original on a share that went away: once it ends, everything it held is let go at
// once (here the pipe its parent reads), while the stuck call still waits.
TEST(ProcessEnd, LetsGoOfEverythingWhileAThreadIsStuckInAFileSystem) {
    testing::TemporaryFolder folder;
    testing::StalledMount share(folder / "share");
    VELTRIN_SKIP_UNLESS_MOUNTED(share);
    const auto original = share.mount() / "a.png";
    testing::writeFile(share.backing() / "a.png", "x");
    share.stallLooks(true);
    // Far longer than the wait below: a process kept by its stuck thread lets go only then.
    testing::StallRelease release(share, 60);
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(output[0]);
        std::thread([original] {
            const ProcessEnd::Call call;
            struct stat found {};
            stat(original.c_str(), &found);
        }).detach();
        testing::polled([] { return ProcessEnd::stranded(); });
        // Into the call, where the share holds it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ProcessEnd::now(3);
    }
    close(output[1]);
    bool letGo = false;
    testing::polled([&] {
        pollfd ready{output[0], POLLIN, 0};
        char byte = 0;
        letGo = poll(&ready, 1, 0) == 1 && read(output[0], &byte, 1) == 0;
        return letGo || release.lifted();
    });
    EXPECT_TRUE(letGo);
    EXPECT_FALSE(release.lifted());
    close(output[0]);
    release.lift();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
}  // namespace veltrin
