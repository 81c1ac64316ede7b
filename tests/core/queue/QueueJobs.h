#pragma once

#include <cstdint>
#include <string>

#include "VeltrinCore/domain/Job.h"
#include "VeltrinPlatform/system/RandomUUID.h"

// Jobs in the states the queue engine puts them in, for the queue decision tests.
namespace veltrin::test_jobs {

inline Job job(const std::string& source, JobState state = JobState::queued) {
    Job made(randomUUID(), source);
    made.state = state;
    return made;
}

inline WorkerResult ready(const std::string& artifact, std::int64_t original, std::int64_t result,
                          std::string message = "Balanced quality · original preserved") {
    return WorkerResult(Outcome::ready, std::move(message), original, result, artifact);
}

// A job whose own run made a copy, in the folder "/scratch/<name>".
inline Job finished(const std::string& source, const WorkerResult& result,
                    JobState state = JobState::ready) {
    Job made = job(source, state);
    made.scratch = "/scratch/" + source;
    made.response = result;
    return made;
}

inline Candidate candidate(const std::string& folder, const WorkerResult& result) {
    return *Candidate::make(std::filesystem::path(folder), result);
}

}  // namespace veltrin::test_jobs
