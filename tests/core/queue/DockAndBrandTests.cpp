#include <gtest/gtest.h>

#include "QueueJobs.h"
#include "VeltrinCore/queue/rows/DockProgress.h"
#include "VeltrinCore/queue/rows/VeltrinBrand.h"

namespace veltrin {
namespace {

using test_jobs::job;

TEST(DockProgress, BadgeAndOneAttentionRequestWhenWorkEnds) {
    std::vector<Job> jobs{job("/in/a.png"), job("/in/b.png"), job("/in/c.png"),
                          job("/in/d.png", JobState::running)};
    auto dock = DockProgress::update(jobs, false, false);
    EXPECT_EQ(dock.badgeLabel(), "4");
    EXPECT_FALSE(dock.requestsAttention);

    for (auto& each : jobs)
        each.state = JobState::ready;
    jobs[0].alternatives.emplace(Alternative::webp, AlternativeState::running());
    const auto away = DockProgress::update(jobs, dock.wasWorking, false);
    EXPECT_EQ(away.badgeLabel(), std::nullopt);
    EXPECT_TRUE(away.requestsAttention);
    EXPECT_FALSE(DockProgress::update(jobs, dock.wasWorking, true).requestsAttention);
    EXPECT_FALSE(DockProgress::update(jobs, away.wasWorking, false).requestsAttention);
    EXPECT_FALSE(DockProgress::update({}, false, false).requestsAttention);
}

TEST(VeltrinBrand, Figures) {
    EXPECT_DOUBLE_EQ(VeltrinBrand::wordmarkTracking(34), -1.9125);
    EXPECT_EQ(VeltrinBrand::warmSurface(true), (VeltrinBrand::Colour{0.17, 0.17, 0.15}));
    EXPECT_EQ(VeltrinBrand::warmSurface(false), (VeltrinBrand::Colour{0.99, 0.98, 0.95}));
}

}  // namespace
}  // namespace veltrin
