#pragma once

namespace veltrin {

// Where a job stands in the application's list. A worker result's outcome maps one to one
// onto the state of the same name.
enum class JobState { queued, running, ready, unchanged, skipped, cancelled, failed, saved };

}  // namespace veltrin
