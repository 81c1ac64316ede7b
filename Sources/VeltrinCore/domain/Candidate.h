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
    // False for a HEIC copy: a platform re-save whose quality is not checked.
    bool isChecked() const;
    // The renderings "before.png" and "after.png" kept in the scratch folder.
    Pair renderedPair() const;
    // What a preview compares: the renderings for a PDF, the source and the copy otherwise.
    Pair previewSources(const std::filesystem::path& source) const;

    bool operator==(const Candidate&) const = default;
};

}  // namespace veltrin
