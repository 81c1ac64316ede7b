#pragma once

namespace veltrin {

// What one job means to the mascot: still being worked on, a lighter copy exists, finished
// without a copy to offer, skipped or failed, or cancelled.
enum class FileOutcome { pending, lighter, alreadySmall, problem, canceled };

}  // namespace veltrin
