/*
 * Gives each job state its short display name from a table.
 */
#include "VeltrinCore/domain/JobState.h"

#include "VeltrinCore/base/RawValues.h"

namespace veltrin {

namespace {

// The table is keyed by state, so a new JobState needs a row here and a larger count in the type.
constexpr raw_values::Table<JobState, 8> labels{{
    {JobState::queued, "Queued"},
    {JobState::running, "Compressing…"},
    {JobState::ready, "Ready to save"},
    {JobState::unchanged, "No smaller copy"},
    {JobState::skipped, "Skipped"},
    {JobState::cancelled, "Canceled"},
    {JobState::failed, "Failed"},
    {JobState::saved, "Saved"},
}};

}  // namespace

std::string_view label(JobState state) {
    return raw_values::rawOf(labels, state);
}

}  // namespace veltrin
