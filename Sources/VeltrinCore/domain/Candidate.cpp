/*
 * Derives the paths a finished copy needs from its scratch folder and worker result, without
 * touching the disk. Whether the working copy still exists must therefore come from the caller,
 * and that answer picks the "original" side of a preview.
 */
#include "VeltrinCore/domain/Candidate.h"

#include "VeltrinCore/domain/SourceKind.h"
#include "VeltrinCore/protocol/ScratchLayout.h"

namespace veltrin {

std::optional<Candidate> Candidate::make(const std::optional<std::filesystem::path>& scratch,
                                         const std::optional<WorkerResult>& result) {
    // The artifact test lets later callers count on a file name in any candidate made here.
    if (!scratch || !result || result->outcome != Outcome::ready || !result->artifact)
        return std::nullopt;
    return Candidate{*scratch, *result};
}

std::filesystem::path Candidate::artifact() const {
    return scratch / result.artifact.value_or("");
}

bool Candidate::isPDF() const {
    return result.artifact && result.artifact->ends_with(".pdf");
}

bool Candidate::isChecked() const {
    // A view into result.artifact, not a copy; it stays valid because the result outlives this
    // call.
    std::optional<std::string_view> name;
    if (result.artifact)
        name = *result.artifact;
    return SourceKind::classify("", name) != SourceKind::image(ImageFormat::heic);
}

Candidate::Pair Candidate::renderedPair() const {
    return {scratch / "before.png", scratch / "after.png"};
}

// The name is computed from the source path by ScratchLayout, so pass the job's own path, not that
// of the copy.
std::filesystem::path Candidate::workingCopy(const std::filesystem::path& source) const {
    return scratch / ScratchLayout::workingCopyName(source.string());
}

std::filesystem::path Candidate::original(const std::filesystem::path& source,
                                          bool workingCopyKept) const {
    return workingCopyKept ? workingCopy(source) : source;
}

Candidate::Pair Candidate::previewSources(const std::filesystem::path& source,
                                          bool workingCopyKept) const {
    // A PDF is compared through its two renderings, so both arguments are ignored for it.
    if (isPDF())
        return renderedPair();
    return {original(source, workingCopyKept), artifact()};
}

}  // namespace veltrin
