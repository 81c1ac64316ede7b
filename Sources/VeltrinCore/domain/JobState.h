#pragma once

#include <array>
#include <string_view>

namespace veltrin {

// Where a job stands in the application's list. A worker result's outcome maps one to one
// onto the state of the same name.
enum class JobState { queued, running, ready, unchanged, skipped, cancelled, failed, saved };

// Every state, in declared order.
inline constexpr std::array<JobState, 8> allJobStates{
    JobState::queued,  JobState::running,   JobState::ready,  JobState::unchanged,
    JobState::skipped, JobState::cancelled, JobState::failed, JobState::saved};

// The short name of a state: "Queued", "Compressing…", "Ready to save", "No smaller copy",
// "Skipped", "Canceled", "Failed", "Saved". Rows use their own wording.
std::string_view label(JobState state);
// Queued or running: quitting now would stop it.
inline constexpr bool isUnfinishedWork(JobState state) {
    return state == JobState::queued || state == JobState::running;
}
// Ready: its copy lives only in the scratch folder until saved.
inline constexpr bool isUnsavedResult(JobState state) {
    return state == JobState::ready;
}

}  // namespace veltrin
