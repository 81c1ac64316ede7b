#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "Veltrin/base/BackgroundWork.h"

namespace veltrin {
namespace {

TEST(BackgroundWork, AnswersOnlyAReceiverThatStillLives) {
    QObject survivor;
    auto gone = std::make_unique<QObject>();
    int survivorAnswer = 0;
    bool goneAnswered = false;
    BackgroundWork::disk().run(
        gone.get(), [] { return 1; }, [&](int) { goneAnswered = true; });
    BackgroundWork::disk().run(
        &survivor, [] { return 42; }, [&](int answer) { survivorAnswer = answer; });
    gone.reset();
    BackgroundWork::finishAll();
    ASSERT_TRUE(testing::eventually([&] { return survivorAnswer == 42; }));
    EXPECT_FALSE(goneAnswered);
}

// A lane of one runs its pieces one after the other in the order started, and finishing all
// work waits for lanes too, not only for Qt's global pool.
TEST(BackgroundWork, ALaneOfOneRunsInOrderAndIsFinishedWithTheRest) {
    BackgroundWork lane(1);
    std::mutex guard;
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    for (int piece = 0; piece < 5; ++piece)
        lane.start([&, piece] {
            overlapped = overlapped || ++running > 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::lock_guard lock(guard);
            order.push_back(piece);
            --running;
        });
    BackgroundWork::finishAll();
    const std::lock_guard lock(guard);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(overlapped);
}

// A piece that never ends (a read of a pipe nobody writes) holds finishing up only as long as
// the bound says.
TEST(BackgroundWork, FinishingAllWaitsNoLongerThanItsBound) {
    std::atomic<bool> release = false;
    BackgroundWork lane(1);
    lane.start([&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    EXPECT_FALSE(BackgroundWork::finishAll(std::chrono::milliseconds(50)));
    release = true;
    EXPECT_TRUE(BackgroundWork::finishAll());
}

}  // namespace
}  // namespace veltrin
