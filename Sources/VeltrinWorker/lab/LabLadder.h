#pragma once

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

namespace veltrin {

class JobContext;

// The tuning run for the people who learn the quality rules: it stages the job's source exactly
// as the Balanced-next ladder does and measures it with both pinned judges, making no copy for
// the user.
//
// Copies the request's input to the working copy (an existing one is an error), prepares the
// upright reference, writes the judge crops, then encodes one rung "rung-<Q>.<ext>" per setting
// (the rung files stay in the scratch folder) and judges each candidate through a transient
// "candidate.<ext>". Answers the report: "schema" 1, "codec", "width", "height", "grayscale",
// "icc_embedded", "crops", "stage_seconds", "rungs" (per setting: "setting", "file", "bytes",
// "sha256", "butteraugli_max", "ssimulacra2", "prediction_ssimulacra2", "encode_seconds",
// "measure_seconds"), "judged" (per candidate: "file" as given, "bytes", "sha256", the three
// measures, "measure_seconds") and "judges" (both pinned code digests). A measure a judge could
// not take is null; for JPEG "ssimulacra2" is the full-frame score and
// "prediction_ssimulacra2" the crops' score.
//
// Throws "No Balanced-next ladder for this format." for PNG and HEIC, the unsupported colour
// mode refusal for an image that is not 8-bit RGB or gray, "The pinned butteraugli_main is
// unavailable." and then "The pinned ssimulacra2 is unavailable.", and every error of copying,
// preparing, staging, encoding and judging.
nlohmann::json labLadder(const JobContext& job, const std::vector<long>& settings,
                         const std::vector<std::filesystem::path>& candidates);

}  // namespace veltrin
