#include "VeltrinPlatform/system/MemoryCeiling.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <new>

namespace veltrin {
namespace {

rlim_t softDataLimit() {
    rlimit limit{};
    EXPECT_EQ(getrlimit(RLIMIT_DATA, &limit), 0);
    return limit.rlim_cur;
}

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

// Within the window the process may grow by the ceiling and no more, whichever way it
// allocates; once the window closes the limit found is in force again.
TEST(MemoryCeiling, HoldsTheProcessToItsGrowthForAsLongAsItLives) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer's allocator ends the process rather than fail";
#endif
    const auto before = softDataLimit();
    {
        const MemoryCeiling ceiling(64 << 20);
        EXPECT_TRUE(allocates(16 << 20));
        EXPECT_FALSE(allocates(128 << 20));
        EXPECT_LE(softDataLimit(), *MemoryCeiling::dataBytes() + (64 << 20));
    }
    EXPECT_EQ(softDataLimit(), before);
    EXPECT_TRUE(allocates(128 << 20));
}

}  // namespace
}  // namespace veltrin
