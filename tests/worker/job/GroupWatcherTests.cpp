#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinWorker/job/GroupWatcher.h"

namespace veltrin {
namespace {

// A group leader that watches itself and then holds `bytes` of memory, as a worker whose
// decoder runs away; its status once ended (-1 when it outlived the wait and was killed here).
int watchedChild(const std::filesystem::path& scratch, std::size_t bytes, bool orphaned) {
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        startGroupWatcher(orphaned ? parent + 1 : parent, scratch, 64'000'000);
        std::vector<char> held(bytes);
        std::memset(held.data(), 1, held.size());
        for (;;)
            pause();
    }
    int status = 0;
    // A whole minute: the watcher looks every 0.25 s, however busy the machine is.
    for (int tries = 0; tries < 6000; ++tries) {
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

TEST(GroupWatcher, AMemoryStopLeavesItsMarkBeforeTheGroupEnds) {
    testing::TemporaryFolder scratch;
    const int status = watchedChild(scratch.path(), 200'000'000, false);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch / ScratchLayout::memoryStopName));
}

TEST(GroupWatcher, AnOrphanedWorkerEndsWithoutAMemoryMark) {
    testing::TemporaryFolder scratch;
    const int status = watchedChild(scratch.path(), 1'000'000, true);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_FALSE(std::filesystem::exists(scratch / ScratchLayout::memoryStopName));
}

}  // namespace
}  // namespace veltrin
