#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "VeltrinWorker/tools/JudgeMemo.h"

namespace veltrin {

// Flags that the flows of one job share. The two flags only ever turn true, from whichever
// thread runs the tool or the search, so concurrent stores cannot conflict.
struct RunState {
    // A tool failed while the scratch volume was nearly full.
    std::atomic<bool> diskFilled = false;
    // A search stopped for time.
    std::atomic<bool> searchStopped = false;
    // JPEG files that hold exactly the working copy's image.
    std::set<std::filesystem::path> losslessJPEG;
    // The sentence that explains a kept JPEG.
    std::optional<std::string> jpegQualityDisclosure;
    // What "global-jpeg-reference.ppm" was staged from (the reference pixels' path and how
    // their colours read), so that the full-frame measurements of a job stage it only once.
    std::optional<std::string> stagedFullFrameReference;
    // The judges' reports so far, so that no pair of images is judged twice.
    JudgeMemo judgeReports;
};

}  // namespace veltrin
