#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/pdf/PDFImageRules.h"
#include "VeltrinCore/pdf/PDFSemanticGraph.h"
#include "VeltrinCore/queue/PDFProgress.h"
#include "VeltrinMedia/pdf/PDFLossyWriter.h"
#include "VeltrinWorker/job/CompressorFlows.h"
#include "VeltrinWorker/pdf/InPlaceLadderStep.h"
#include "VeltrinWorker/pdf/InspectedPDF.h"
#include "VeltrinWorker/pdf/PDFCopyChecks.h"

namespace veltrin {

// The worker's PDF flow for one job: refuses what a copy could break, builds the candidate
// copies in the scratch folder in a fixed order (preserved, in-place image ladder, lossy,
// lossless, sharing), accepts one only when it is strictly smaller than the best so far and
// passes the copy checks (and the object-graph proof where a graph applies), and publishes the
// smallest as "result.pdf" with "before.png" and "after.png". Runs on the job's thread; never
// changes the working copy.
class PDFJob {
  public:
    // Writes the lossy rewrite of `input` to `output` and gives the image streams it replaced,
    // as the graph proof takes them; throws when it cannot.
    using LossyRewrite = std::function<PDFSemanticGraph::Replacements(
        const std::filesystem::path& input, const std::filesystem::path& output)>;

    // Inspects the working copy: throws VeltrinError with the refusal.
    explicit PDFJob(JobContext& job, InPlaceLadderMaker ladder = builtInPlaceLadder(),
                    LossyRewrite lossyRewrite = PDFLossyWriter::write);

    // The winner, or the working copy with the sentence that says why. Throws VeltrinError
    // with the refusal, and the file system's error when the working copy cannot be sized or
    // the winner cannot be moved.
    FlowProduct run();

  private:
    struct Best {
        std::filesystem::path file;
        std::int64_t bytes = 0;
        std::optional<CheckedPDF> copy;  // nothing while the original is the best
        bool sharing = false;
    };

    void loadRules();
    void preserved();
    void imageLadder();
    std::optional<PDFSemanticGraph> graphForLadder();
    void stopLadder(bool stoppedByTime);
    void runLadder(InPlaceImageLadder& ladder, const PDFSemanticGraph& graph);
    void considerInPlace(const std::filesystem::path& candidate, const PDFSemanticGraph& graph,
                         const PDFSemanticGraph::Replacements& replacements);
    std::string inPlaceVerdict(const std::filesystem::path& candidate,
                               const PDFSemanticGraph& graph,
                               const PDFSemanticGraph::Replacements& replacements);
    void lossyCopy();
    void lossless();
    // "pdf-image-report.json", pretty-printed with sorted keys; a failed write is ignored.
    void writeImageReport(const nlohmann::json& report) const;
    void sharingCopy();
    void consider(const std::filesystem::path& candidate,
                  const std::optional<PDFSemanticGraph>& expected, bool sharing);
    void considerLossy(const std::filesystem::path& candidate,
                       const PDFSemanticGraph::Replacements& replacements,
                       PDFCopyChecks::LossyVerdict& verdict);
    void accept(const std::filesystem::path& candidate, std::int64_t bytes, CheckedPDF copy,
                bool sharing);
    bool provenAgainst(const PDFSemanticGraph& graph, const std::filesystem::path& candidate,
                       const PDFSemanticGraph::Replacements& replacements = {});
    std::optional<Clock::TimePoint> within(double seconds) const;
    void report(PDFProgress::Step step, double share = 0) const;
    bool outOfTime() const { return outOfTime_ || ladderOutOfTime_; }
    FlowProduct kept() const;
    FlowProduct published();

    JobContext& job_;
    InPlaceLadderMaker makeLadder_;
    LossyRewrite lossyRewrite_;
    InspectedPDF inspection_;
    std::optional<CheckedPDF> original_;
    std::optional<PDFImageRules::Rules> rules_;
    bool ladderApplies_ = false;
    Best best_;
    std::optional<PDFSemanticGraph> sourceGraph_;
    std::vector<std::string> verdicts_;  // of the in-place copies, for the image report
    bool wouldBlur_ = false;
    bool outOfTime_ = false;
    // The image ladder applied but its time ran out before it started or before it had tried
    // every image: nothing says a smaller copy is not there. An original kept says so whatever
    // copy won after, since a win too small to publish shows nothing of what the ladder left.
    bool ladderStopped_ = false;
    // The same, unless the ladder's own copy or the lossy copy won since: what a published
    // copy's sentence goes by.
    bool ladderOutOfTime_ = false;
    bool illustratorCopyPossible_ = false;
};

// The flow the job core dispatches a working copy beginning with "%PDF-" to.
FlowProduct pdf(JobContext& job);

}  // namespace veltrin
