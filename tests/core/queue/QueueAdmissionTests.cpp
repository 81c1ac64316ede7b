/*
 * Checks which offered paths QueueAdmission::admit lets into a list that already holds jobs, and
 * how it words the refusal of those that no longer fit.
 */
#include <gtest/gtest.h>

#include "QueueJobs.h"
#include "VeltrinCore/queue/QueueAdmission.h"

namespace veltrin {
namespace {

using Offer = std::vector<std::optional<std::filesystem::path>>;
using Paths = std::vector<std::filesystem::path>;

// The paths lie under "/in/", so they cannot collide with the "/n/" paths offered to a full list.
std::vector<Job> listOf(int count, JobState state = JobState::ready) {
    std::vector<Job> jobs;
    for (int i = 0; i < count; ++i)
        jobs.push_back(test_jobs::job("/in/" + std::to_string(i) + ".png", state));
    return jobs;
}

TEST(QueueAdmission, FillsTheListToFiftyAndCountsTheRest) {
    // With 48 of 50 places taken, the first two files in offer order get in and the third is
    // counted.
    auto admission = QueueAdmission::admit({"/n/a.png", "/n/b.png", "/n/c.png"}, listOf(48));
    EXPECT_EQ(admission.accepted, (Paths{"/n/a.png", "/n/b.png"}));
    EXPECT_EQ(admission.refusal,
              "1 file wasn't added: the list holds 50. Clear finished files, then add it again.");

    // The refusal counts offers, so the repeated a.png makes it three.
    admission = QueueAdmission::admit({"/n/a.png", "/n/b.png", "/n/a.png"}, listOf(50));
    EXPECT_TRUE(admission.accepted.empty());
    EXPECT_EQ(admission.refusal,
              "3 files weren't added: the list holds 50. Clear finished files, then add them "
              "again.");
    EXPECT_EQ(QueueAdmission::admit({}, listOf(50)), QueueAdmission::Admission{});
}

TEST(QueueAdmission, DropsDuplicatesPendingFilesAndWebAddressesSilently) {
    auto jobs = listOf(0);
    jobs.push_back(test_jobs::job("/in/running.png", JobState::running));
    jobs.push_back(test_jobs::job("/in/queued.png", JobState::queued));
    jobs.push_back(test_jobs::job("/in/ready.png", JobState::ready));
    jobs.push_back(test_jobs::job("/in/saved.png", JobState::saved));
    // Only unfinished jobs block their path; ready and saved files may be added again. Paths are
    // compared as written, so "/in/./new.png" is not a duplicate of "/in/new.png".
    const Offer offer{"/in/running.png", std::nullopt,  "/in/queued.png", "/in/ready.png",
                      "/in/saved.png",   "/in/new.png", "/in/new.png",    "/in/./new.png"};
    const auto admission = QueueAdmission::admit(offer, jobs);
    EXPECT_EQ(admission.accepted,
              (Paths{"/in/ready.png", "/in/saved.png", "/in/new.png", "/in/./new.png"}));
    EXPECT_EQ(admission.refusal, std::nullopt);
}

}  // namespace
}  // namespace veltrin
