#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/quality/BalancedNext.h"
#include "VeltrinWorker/ladders/LadderStage.h"

namespace veltrin {

class JobContext;

// One competition of another JPEG encoder against the ladder's copy: mozjpeg's cjpeg with
// full-resolution chroma, or cjpegli with 4:4:4 chroma (`chroma444`). The competition's quality
// search probes qualities 60…97 while time allows, holding back one slowest probe and a
// full-frame measurement from the job's time budget; a probe must meet `target` (already
// ceiled), the full-frame floor, `minGlobal` when given, and `passes`, with a copy strictly
// smaller than `incumbentBytes` and every earlier passing probe. Every probe is measured over the
// full frame; one without that score ends the competition. With `finishBy` (seconds since
// the job's start) a probe starts only when it is expected to end by then too. The probes are
// recorded in `budget`. Before each probe the job's progress file is told how far the job is,
// as if it ran on until the competition's end at the latest and then checked its copy for as
// long as the slowest probe took (LadderProgress).
//
// Answers the winning file ("competing-mozjpeg-q<Q>.jpg" or "competing-jpegli444-q<Q>.jpg" in
// the scratch folder), which the caller then owns, or nothing; every other competitor file is
// removed. Only a cancellation leaves it.
std::optional<std::filesystem::path> competingJPEG(const JobContext& job, const LadderStage& stage,
                                                   const BalancedNext::Target& target,
                                                   std::int64_t incumbentBytes,
                                                   SearchBudget& budget, const LadderJudges& judges,
                                                   const OutputCheck& passes, bool chroma444,
                                                   std::optional<double> minGlobal,
                                                   std::optional<double> finishBy = std::nullopt);

}  // namespace veltrin
