#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "VeltrinCore/protocol/WorkerResult.h"

namespace veltrin {

// A finished copy that may be previewed, dragged out or saved: a scratch folder and a ready
// worker result with its produced file.
struct Candidate {
    std::filesystem::path scratch;
    WorkerResult result;

    // A candidate only for a scratch folder and a ready result that names its artifact.
    static std::optional<Candidate> make(const std::optional<std::filesystem::path>& scratch,
                                         const std::optional<WorkerResult>& result);

    struct Pair {
        std::filesystem::path original;
        std::filesystem::path candidate;
        bool operator==(const Pair&) const = default;
    };

    std::filesystem::path artifact() const;
    std::int64_t bytes() const { return result.resultBytes; }
    // Whether the artifact's name ends with ".pdf", exactly.
    bool isPDF() const;
    // False for a HEIC copy: a re-save by x265 whose quality is not checked.
    bool isChecked() const;
    // The renderings "before.png" and "after.png" kept in the scratch folder.
    Pair renderedPair() const;
    // The worker's private working copy of the job's `source` in the scratch folder: what was
    // compressed. The worker removes it beside a ready copy unless scratch files are kept.
    std::filesystem::path workingCopy(const std::filesystem::path& source) const;
    // The file that shows the original: the working copy while it is kept (`workingCopyKept`,
    // which the caller finds on disk), so that an original edited or replaced since the job
    // never passes for what was compressed; the job's `source` otherwise.
    std::filesystem::path original(const std::filesystem::path& source, bool workingCopyKept) const;
    // What a preview compares: the renderings for a PDF; otherwise `original(…)` and the copy.
    Pair previewSources(const std::filesystem::path& source, bool workingCopyKept) const;

    bool operator==(const Candidate&) const = default;
};

}  // namespace veltrin
