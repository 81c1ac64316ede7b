/*
 * Checks that concurrentPerform calls its task once for each index and returns, or throws, only
 * when no call is still running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "VeltrinCore/base/ConcurrentPerform.h"

namespace veltrin {
namespace {

TEST(ConcurrentPerform, RunsEveryIndexExactlyOnce) {
    // Zero must return without calling the task at all.
    for (std::size_t count : {0u, 1u, 7u, 1000u}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> runs(count);
        concurrentPerform(count, [&](std::size_t i) { ++runs[i]; });
        for (const auto& r : runs)
            EXPECT_EQ(r.load(), 1);
    }
}

TEST(ConcurrentPerform, RethrowsAFailureAfterEveryRunningCallEnds) {
    std::atomic<int> running{0};
    EXPECT_THROW(concurrentPerform(100,
                                   [&](std::size_t i) {
                                       ++running;
                                       // The throw skips the decrement, so this call stays
                                       // counted: 1 at the end means that the others finished, and
                                       // more would mean some were still at work.
                                       if (i == 3)
                                           throw std::runtime_error("task failed");
                                       --running;
                                   }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 1);  // only the failed call never finished
}

}  // namespace
}  // namespace veltrin
