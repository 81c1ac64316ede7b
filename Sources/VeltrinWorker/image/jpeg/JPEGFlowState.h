#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace veltrin {

// What the steps of one flow that makes a JPEG copy share (the image flow of a JPEG, a
// conversion to JPEG, the lab ladder): the flow owns it and hands it to each JPEG step it runs.
// The steps that touch it run one after another, or take turns, never at once.
struct JPEGFlowState {
    // JPEG files that hold exactly the working copy's image (a plain copy or a lossless rewrite
    // of it): such a copy needs no full-frame score.
    std::set<std::filesystem::path> losslessJPEG;
    // The sentence that explains a kept JPEG.
    std::optional<std::string> qualityDisclosure;
    // What "global-jpeg-reference.ppm" was staged from (the reference pixels' path and how
    // their colours read), so that the flow's full-frame measurements stage it only once.
    std::optional<std::string> stagedFullFrameReference;
};

}  // namespace veltrin
