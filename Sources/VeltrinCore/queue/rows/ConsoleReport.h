#pragma once

#include <optional>
#include <string>

#include "VeltrinCore/domain/Job.h"

namespace veltrin {

// The one sentence the application prints for a file when it runs without a window: what
// became of it, its sizes and saving, and where its copy is. Pure.
struct ConsoleReport {
    // `saveFailure`: why a made copy was not saved (none when it was, or when nothing was made).
    static std::string sentence(const Job& job,
                                const std::optional<std::string>& saveFailure = std::nullopt);
};

}  // namespace veltrin
