#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/domain/Job.h"

// Which offered files become new jobs, and what the user is told about the rest. Every way in
// which files arrive ends here. Pure and stateless.
namespace veltrin::QueueAdmission {

// The most jobs the list holds, whatever their states.
inline constexpr int capacity = 50;

struct Admission {
    std::vector<std::filesystem::path> accepted;  // in the order offered
    std::optional<std::string> refusal;  // the list-full sentence, when files were left out
    bool operator==(const Admission&) const = default;
};

// `offered` holds, in the order given, the local file each offered item names, or nothing for
// an item that names no local file (a web address), which is dropped without a word. So is a
// file whose job is still queued or running, and a file offered twice in one call. Files are
// compared exactly as given: no resolving of links, no normalising.
Admission admit(const std::vector<std::optional<std::filesystem::path>>& offered,
                const std::vector<Job>& jobs);

}  // namespace veltrin::QueueAdmission
