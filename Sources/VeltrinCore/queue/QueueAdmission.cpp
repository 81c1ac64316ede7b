/*
 * Walks the offered files once, and drops, accepts or counts each as left out; the refusal is
 * worded from the final count. Files accepted earlier in the same call take part in both the
 * duplicate check and the capacity check.
 */
#include "VeltrinCore/queue/QueueAdmission.h"

#include <algorithm>

#include "VeltrinCore/wording/Refusals.h"

namespace veltrin::QueueAdmission {

namespace {

bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.native() == b.native();
}

bool hasPendingJob(const std::vector<Job>& jobs, const std::filesystem::path& file) {
    // A job in any other state does not match, so its file can be added again as a new job.
    return std::any_of(jobs.begin(), jobs.end(), [&](const Job& job) {
        return samePath(job.source, file) &&
               (job.state == JobState::queued || job.state == JobState::running);
    });
}

bool contains(const std::vector<std::filesystem::path>& files, const std::filesystem::path& file) {
    return std::any_of(files.begin(), files.end(),
                       [&](const auto& accepted) { return samePath(accepted, file); });
}

}  // namespace

Admission admit(const std::vector<std::optional<std::filesystem::path>>& offered,
                const std::vector<Job>& jobs) {
    Admission admission;
    std::int64_t notAdded = 0;
    for (const auto& file : offered) {
        // The empty test must come first, as the other two dereference the file. What is dropped
        // here does not enter the refusal's count.
        if (!file || hasPendingJob(jobs, *file) || contains(admission.accepted, *file))
            continue;
        // With 48 jobs listed, 5 new files give 2 accepted and 3 not added.
        if (jobs.size() + admission.accepted.size() < static_cast<std::size_t>(capacity))
            admission.accepted.push_back(*file);
        else
            ++notAdded;
    }
    if (notAdded > 0)
        admission.refusal = Refusals::queueFull(notAdded);
    return admission;
}

}  // namespace veltrin::QueueAdmission
