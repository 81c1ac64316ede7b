#include "VeltrinPlatform/system/MemoryCeiling.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <thread>

namespace veltrin {
namespace {

// Whether `bytes` can be allocated and written now.
bool allocates(std::size_t bytes) {
    try {
        const auto block = std::make_unique<char[]>(bytes);
        std::memset(block.get(), 1, bytes);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Once held, the process may grow by the ceiling and no more, whichever way and on whichever
// thread it allocates, and its hard limit is lowered with the soft one. It runs in a child
// process, which the limit ends with: this one keeps all its room.
TEST(MemoryCeiling, HoldsAHelperToItsGrowthForTheRestOfItsLife) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer's allocator ends the process rather than fail";
#endif
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MemoryCeiling::holdThisProcess(64 << 20);
        rlimit limit{};
        getrlimit(RLIMIT_DATA, &limit);
        bool elsewhere = true;
        std::thread([&] { elsewhere = allocates(16 << 20) && !allocates(128 << 20); }).join();
        const bool held = allocates(16 << 20) && !allocates(128 << 20) && elsewhere &&
                          limit.rlim_max == limit.rlim_cur &&
                          limit.rlim_cur <= *MemoryCeiling::dataBytes() + (64 << 20);
        _exit(held ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(allocates(128 << 20));
}

}  // namespace
}  // namespace veltrin
