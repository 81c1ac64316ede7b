#include "VeltrinWorker/pdf/PDFJob.h"

#include <algorithm>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/FileContents.h"
#include "VeltrinPlatform/QuietRemoval.h"
#include "VeltrinPlatform/SystemMeasures.h"
#include "VeltrinWorker/job/Compressor.h"

namespace veltrin {
namespace {

// Seconds from the start of the detail budget after which a lossless rewrite is stopped.
constexpr double latestStart = 75;

std::int64_t sizeOrNothing(const std::filesystem::path& file) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(bytes);
}

}  // namespace

PDFJob::PDFJob(Compressor& job) : job_(job), inspection_(InspectedPDF::of(job)) {}

FlowProduct PDFJob::run() {
    original_ = CheckedPDF::open(job_.input());
    if (!original_)
        throw VeltrinError(Refusals::pdfLockedOrDamaged);
    report(PDFProgress::Step::reading);
    if (inspection_.keepInPlace)
        sourceGraph_ = PDFCopyChecks::pdfSemanticGraph(job_, job_.input(), "source-proof", {});
    best_ = Best{job_.input(), fileSize(job_.input()), std::nullopt, false};
    preserved();
    // The in-place image ladder is not part of this worker yet, so it cannot start.
    writeImageReport(
        {{"stopped",
          "no rules file, no pinned tools, or the time for the image ladder had passed"}});
    lossless();
    sharingCopy();
    return best_.copy ? published() : kept();
}

void PDFJob::preserved() {
    report(PDFProgress::Step::preserving);
    const auto copy = job_.scratch() / "pdf-preserved.pdf";
    try {
        if (job_.tools().tool("qpdf", {"--compression-level=9", "--object-streams=generate",
                                       job_.input().string(), copy.string()}) != 0)
            return;
    } catch (const std::exception&) {
        return;
    }
    consider(copy, std::nullopt, false);
}

void PDFJob::writeImageReport(const nlohmann::json& report) const {
    try {
        writeContents(job_.scratch() / "pdf-image-report.json", report.dump(2));
    } catch (const std::exception&) {
        // The report explains; the job does not depend on it.
    }
}

void PDFJob::lossless() {
    report(PDFProgress::Step::lossless);
    const auto copy = job_.scratch() / "pdf-lossless.pdf";
    const auto status = PDFCopyChecks::optimizePDF(job_, job_.input(), copy, within(latestStart));
    if (status == ToolRunner::killedByRunner) {
        removeQuietly(copy);
        const auto preservedCopy = job_.scratch() / "pdf-preserved.pdf";
        outOfTime_ = outOfTime_ || best_.file == job_.input() || best_.file == preservedCopy;
    } else if (status == 0) {
        consider(copy, std::nullopt, false);
    }
}

void PDFJob::sharingCopy() {
    report(PDFProgress::Step::finishing);
    if (!sourceGraph_)
        return;
    std::optional<PDFSemanticGraph::SharingCopy> sharing;
    try {
        sharing = sourceGraph_->illustratorSharingCopy();
    } catch (const std::exception&) {
        return;
    }
    if (job_.request().preserveEditingData.value_or(false)) {
        illustratorCopyPossible_ = sharing.has_value();
        return;
    }
    if (!sharing)
        return;
    const auto update = job_.scratch() / "pdf-sharing-update.json";
    const auto copy = job_.scratch() / "pdf-sharing.pdf";
    try {
        writeContents(update, sharing->update);
        if (job_.tools().tool(
                "qpdf", {"--update-from-json=" + update.string(), "--compression-level=9",
                         "--object-streams=generate", job_.input().string(), copy.string()}) != 0)
            return;
    } catch (const std::exception&) {
        return;
    }
    consider(copy, sharing->expected, true);
}

void PDFJob::consider(const std::filesystem::path& candidate,
                      const std::optional<PDFSemanticGraph>& expected, bool sharing) {
    const auto bytes = sizeOrNothing(candidate);
    if (bytes <= 0 || bytes >= best_.bytes)
        return;
    auto checked = PDFCopyChecks::validatedLossless(candidate, *original_);
    if (!checked)
        return;
    const auto& graph = expected ? expected : sourceGraph_;
    if (graph && !provenAgainst(*graph, candidate))
        return;
    best_ = Best{candidate, bytes, std::move(checked), sharing};
}

bool PDFJob::provenAgainst(const PDFSemanticGraph& graph, const std::filesystem::path& candidate) {
    try {
        const auto copy = PDFCopyChecks::pdfSemanticGraph(job_, candidate, "candidate-proof", {});
        return graph.matches(copy);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::chrono::steady_clock::time_point> PDFJob::within(double seconds) const {
    const auto limit = std::min(job_.detailBudget().deadline(), seconds);
    return job_.started() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(limit));
}

void PDFJob::report(PDFProgress::Step step) const {
    job_.reportProgress(PDFProgress::fraction(step, 0, false));
}

FlowProduct PDFJob::kept() const {
    FlowProduct product(job_.input());
    if (outOfTime_)
        product.disclosure = std::string(SearchBudget::ranOutOfTime);
    else if (illustratorCopyPossible_)
        product.disclosure = "Original kept · no smaller copy keeps the Illustrator editing data";
    return product;
}

FlowProduct PDFJob::published() {
    PDFCopyChecks::renderPreview(*original_, job_.scratch() / "before.png");
    PDFCopyChecks::renderPreview(*best_.copy, job_.scratch() / "after.png");
    const auto result = job_.scratch() / "result.pdf";
    std::filesystem::rename(best_.file, result);
    FlowProduct product(result);
    product.sharingCopy = best_.sharing;
    if (best_.sharing)
        product.disclosure = "Sharing copy · Illustrator editing data removed · original preserved";
    else if (outOfTime_)
        product.disclosure = "Lossless copy · ran out of time to check a smaller one";
    else if (illustratorCopyPossible_)
        product.disclosure = "Illustrator editing data kept · original preserved";
    return product;
}

FlowProduct pdf(Compressor& job) {
    return PDFJob(job).run();
}

}  // namespace veltrin
