#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinCore/protocol/WorkerResult.h"
#include "VeltrinPlatform/files/SourceFacts.h"

namespace veltrin {

class JobContext;

// What a flow hands back to the job core, which decides between publishing and keeping.
struct FlowProduct {
    FlowProduct() = default;
    explicit FlowProduct(std::filesystem::path file) : file(std::move(file)) {}

    // The winning file in the scratch folder, or the working copy when the original is kept.
    std::filesystem::path file;
    std::optional<PNGRoute> pngRoute;
    // A sentence shown instead of the usual one.
    std::optional<std::string> disclosure;
    // The sentence for the original kept when `file`, a copy, saves too little to publish: the
    // disclosure speaks of that copy, which the user never gets. Without it, the usual one.
    std::optional<std::string> keptDisclosure;
    bool grayscale = false;
    // A PDF copy made without the document's private editing data.
    bool sharingCopy = false;
};

// The flows the job core dispatches to. Each may throw a VeltrinError with its refusal.
struct CompressorFlows {
    std::function<FlowProduct(JobContext&)> image;
    std::function<FlowProduct(JobContext&, ImageFormat)> convert;
    std::function<FlowProduct(JobContext&)> pdf;
    // Videos are read from the original itself, and their flow words the whole result.
    std::function<WorkerResult(JobContext&, const std::filesystem::path&, const SourceFacts&)>
        video;

    // The flows this build of the worker has; the others refuse with the catalogue's sentence
    // for work this build cannot do.
    static CompressorFlows built();
};

}  // namespace veltrin
