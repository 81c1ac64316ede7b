#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VeltrinCore/pdf/PDFImageRules.h"
#include "VeltrinCore/pdf/PDFObjectMap.h"
#include "VeltrinCore/pdf/PDFSemanticGraph.h"

namespace veltrin {

class JobContext;

// The seam between the PDF job and its in-place image ladder: what the job hands the ladder
// and what it takes back. The job proves and publishes; the ladder only makes its copy.

// What the ladder of one job works with, handed over by value; every reference it holds
// outlives the ladder.
struct InPlaceLadderInputs {
    JobContext& job;
    const PDFImageRules::Rules& rules;
    const PDFObjectMap::Map& objects;
    const std::vector<std::string>& pages;  // page reference strings, in page order
    // Reports the share (0 to 1) of the ladder step done; may be called from any thread.
    std::function<void(double share)> progress;
};

// A copy the ladder made: the file in the scratch folder, the image streams it declares
// replaced (which the job's graph proof allows to differ) and the ladder's report.
struct InPlaceLadderOutcome {
    std::filesystem::path file;
    PDFSemanticGraph::Replacements replacements;
    nlohmann::json report;
};

class InPlaceImageLadder {
  public:
    virtual ~InPlaceImageLadder() = default;
    // Runs the ladder over `original` on the job's thread; nothing when it made no copy.
    // `evidence` keeps the ladder's evidence files. May throw: the job counts an error as no
    // copy and writes report() instead.
    virtual std::optional<InPlaceLadderOutcome> run(const std::filesystem::path& original,
                                                    bool evidence) = 0;
    // The ladder's report as it stands, for a run that made no copy.
    virtual nlohmann::json report() const = 0;
    // Whether the ladder's time limits ended it before it had tried every image it could.
    virtual bool stoppedByTime() const = 0;
};

// Makes the ladder of one job, or nothing when the tools it needs (cjpegli and the two pinned
// judges) are missing.
using InPlaceLadderMaker =
    std::function<std::unique_ptr<InPlaceImageLadder>(const InPlaceLadderInputs&)>;

// The ladder this build of the worker has.
InPlaceLadderMaker builtInPlaceLadder();

}  // namespace veltrin
