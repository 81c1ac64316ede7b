/*
 * Makes several smaller versions of one PDF in the scratch folder and keeps the smallest that
 * passes its checks. run first opens the original, then lets each step write a candidate and hand
 * it to consider, considerInPlace or considerLossy, which compare it with best_ and pass a winner
 * to accept. Since best_ carries over from step to step, a later candidate has to beat the earlier
 * winners as well as the original. The steps also leave flags about time, blur and editing data,
 * from which kept and published choose the sentence shown with the result.
 */
#include "VeltrinWorker/pdf/PDFJob.h"

#include <algorithm>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/pdf/PDFImageCandidates.h"
#include "VeltrinCore/quality/FineDetail.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/job/JobContext.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

constexpr const char* ladderCannotStart =
    "no rules file, no pinned tools, or the time for the image ladder had passed";
constexpr const char* noLadderImages = "no JPEG image the ladder may touch";
constexpr const char* noLadderGraph =
    "the graph proof could not be made (images too large in total to hash, or unreadable)";

// A file that is missing or cannot be sized counts as 0 bytes, which the consider methods turn
// away, so steps need not check that a tool left any output.
std::int64_t sizeOrNothing(const fs::path& file) {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(bytes);
}

// Whether a run that may not have started ended well.
bool succeeded(const std::optional<ProcessEnding>& ending) {
    return ending && ending->succeeded();
}

}  // namespace

PDFJob::PDFJob(JobContext& job, InPlaceLadderMaker ladder, LossyRewrite lossyRewrite)
    : job_(job),
      makeLadder_(std::move(ladder)),
      lossyRewrite_(std::move(lossyRewrite)),
      inspection_(InspectedPDF::of(job)) {}

FlowProduct PDFJob::run() {
    original_ = CheckedPDF::open(job_.input(), PDFCopyChecks::pastDrawingTime(job_));
    if (!original_)
        throw VeltrinError(FailureKind::refusal, Refusals::pdfLockedOrDamaged);
    // Comes before the first progress report, because the fraction is worked out with
    // ladderApplies_, which is set here.
    loadRules();
    report(PDFProgress::Step::reading);
    // Nothing catches an exception here, so a graph that cannot be made ends the run. Going on
    // without it would let consider and considerLossy accept copies of such a document with no
    // graph proof, as they skip the proof when sourceGraph_ is empty.
    if (inspection_.keepInPlace)
        sourceGraph_ = PDFCopyChecks::pdfSemanticGraph(job_, job_.input(), "source-proof", {});
    // The original starts as the size to beat and has no checked copy, which is how the end of the
    // run tells that no candidate won.
    best_ = Best{job_.input(), fileSize(job_.input()), std::nullopt, false};
    preserved();
    imageLadder();
    lossyCopy();
    lossless();
    sharingCopy();
    return best_.copy ? published() : kept();
}

void PDFJob::loadRules() {
    rules_ = PDFImageRules::load(job_.tools().helpersFolder() / "VeltrinWorker", contentsOf);
    // Without rules the ladder does not apply and lossyCopy returns at once, but the lossless
    // steps still run.
    ladderApplies_ = rules_ && !PDFImageCandidates::scan(inspection_.objects(), rules_->minSide,
                                                         rules_->maxPixels)
                                    .candidates.empty();
}

void PDFJob::preserved() {
    report(PDFProgress::Step::preserving);
    const auto copy = job_.scratch() / "pdf-preserved.pdf";
    try {
        if (!job_.tools()
                 .tool("qpdf", {"--compression-level=9", "--object-streams=generate",
                                job_.input().string(), copy.string()})
                 .succeeded())
            return;
    } catch (const std::exception&) {
        // A tool that fails or throws costs only this candidate; the later steps start from the
        // input again and do not need this file.
        return;
    }
    consider(copy, std::nullopt, false);
}

void PDFJob::imageLadder() {
    std::unique_ptr<InPlaceImageLadder> ladder;
    const auto progress = [this](double share) { report(PDFProgress::Step::ladder, share); };
    const bool inTime = job_.secondsSinceStart() < DetailTime::imageLadderLatestStart;
    if (rules_ && inTime)
        ladder = makeLadder_(
            InPlaceLadderInputs{job_, *rules_, inspection_.objects(), inspection_.pages, progress});
    if (!ladder) {
        // Lateness is blamed only when there was an image to work on. A ladder missing for lack of
        // rules or tools while there was still time leaves both stop flags false.
        stopLadder(ladderApplies_ && !inTime);
        writeImageReport({{"stopped", ladderCannotStart}});
    } else if (!ladderApplies_) {
        writeImageReport({{"candidates", 0}, {"stopped", noLadderImages}});
    } else if (const auto graph = graphForLadder()) {
        runLadder(*ladder, *graph);
    } else {
        // A graph cut off at its deadline left the ladder no time to start.
        stopLadder(job_.clock().now() >= *within(DetailTime::imageLadderLatestStart));
        writeImageReport({{"stopped", noLadderGraph}});
    }
}

void PDFJob::stopLadder(bool stoppedByTime) {
    // Both flags start out equal. Later only ladderOutOfTime_ is cleared, when the ladder's or the
    // lossy copy wins, while ladderStopped_ stays for the sentence of a kept original.
    ladderStopped_ = stoppedByTime;
    ladderOutOfTime_ = stoppedByTime;
}

std::optional<PDFSemanticGraph> PDFJob::graphForLadder() {
    // A graph made below is handed to the ladder but not stored in sourceGraph_. Storing it would
    // make the later steps demand a graph proof and would let sharingCopy run for documents that
    // are not kept in place.
    if (sourceGraph_)
        return sourceGraph_;
    try {
        return PDFCopyChecks::pdfSemanticGraph(job_, job_.input(), "source-proof",
                                               within(DetailTime::imageLadderLatestStart));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void PDFJob::runLadder(InPlaceImageLadder& ladder, const PDFSemanticGraph& graph) {
    std::optional<InPlaceLadderOutcome> outcome;
    try {
        outcome = ladder.run(job_.input(), job_.settings().pdfImageEvidence);
    } catch (const std::exception&) {
        // A ladder that fails leaves the other candidates to make the copy.
    }
    // Written before the proof starts, so a report exists even if the ladder threw or gave no
    // outcome; in that case it holds what the ladder had noted until then.
    writeImageReport(outcome ? outcome->report : ladder.report());
    report(PDFProgress::Step::proof);
    stopLadder(ladder.stoppedByTime());
    if (!outcome)
        return;
    considerInPlace(outcome->file, graph, outcome->replacements);
    const auto optimized = job_.scratch() / "pdf-inplace-optimized.pdf";
    // Optimizing is worth its time only once the ladder's own file has won. That win lowered
    // best_.bytes, so the optimized file must be smaller than the ladder's file and pass the same
    // proof again.
    if (best_.file == outcome->file && job_.secondsSinceStart() < DetailTime::latestStart &&
        succeeded(PDFCopyChecks::optimizePDF(job_, outcome->file, optimized,
                                             within(DetailTime::latestStart))))
        considerInPlace(optimized, graph, outcome->replacements);
    const bool won = best_.file == outcome->file || best_.file == optimized;
    // A winning copy is what the ladder made in its time; only one that lost leaves the stop
    // standing.
    ladderOutOfTime_ = ladderOutOfTime_ && !won;
    // Replaces the earlier report with one that adds the verdicts. The size is that of the best
    // file at this point, whichever step made it, and later steps may still beat it.
    auto published = outcome->report;
    published["published"] = won;
    published["publishedBytes"] = best_.bytes;
    published["verdicts"] = verdicts_;
    writeImageReport(published);
}

void PDFJob::considerInPlace(const fs::path& candidate, const PDFSemanticGraph& graph,
                             const PDFSemanticGraph::Replacements& replacements) {
    verdicts_.push_back(candidate.filename().string() +
                        inPlaceVerdict(candidate, graph, replacements));
}

// Besides giving the text for the report, this accepts the candidate when everything matches, so
// it must run once per file. The checks go from cheap to costly: size, then structure, then the
// graph, which is made under a deadline.
std::string PDFJob::inPlaceVerdict(const fs::path& candidate, const PDFSemanticGraph& graph,
                                   const PDFSemanticGraph::Replacements& replacements) {
    const auto bytes = sizeOrNothing(candidate);
    if (bytes <= 0)
        return ": unreadable";
    // Equal size loses: with a best of 1000 bytes, a candidate of 1000 is turned away and one of
    // 999 goes on to the structure check.
    if (bytes >= best_.bytes)
        return ": not smaller than " + std::to_string(best_.bytes);
    auto copy = PDFCopyChecks::structurallyEqual(candidate, *original_);
    if (!copy)
        return ": page count, text, rotation, boxes or links differ";
    std::optional<std::string> mismatch;
    try {
        // The graphs must agree except at the streams listed in replacements; a mismatch comes
        // back as text that says where.
        mismatch =
            graph.mismatch(PDFCopyChecks::pdfSemanticGraph(job_, candidate, "candidate-proof",
                                                           within(DetailTime::ceiling)),
                           replacements);
    } catch (const std::exception&) {
        return ": the candidate's graph could not be made";
    }
    if (mismatch)
        return ": the graph proof did not match at " + *mismatch;
    accept(candidate, bytes, std::move(*copy), false);
    return ": accepted";
}

// Our lossy rewrite keeps every object but the image streams it replaces, so a document kept in
// place may take it too: its graph proof then allows exactly those streams to differ.
void PDFJob::lossyCopy() {
    if (!rules_ || rules_->pdfKitLossyCopy != true)
        return;
    const auto open = [this] { return job_.detailBudget().isOpen(job_.clock().now()); };
    // With the budget already closed the rewrite is not tried, and the flag lets the final
    // sentence name time as the reason.
    if (!open()) {
        outOfTime_ = true;
        return;
    }
    const auto encoded = job_.scratch() / "pdf-encoded.pdf";
    const auto optimized = job_.scratch() / "pdf-encoded-optimized.pdf";
    PDFSemanticGraph::Replacements replacements;
    try {
        replacements = lossyRewrite_(job_.input(), encoded);
    } catch (const std::exception&) {
        return;
    }
    // One verdict serves both files, so what the check of the first finds is still there when the
    // flags are set below, and a refusal of the first keeps the second from being made.
    PDFCopyChecks::LossyVerdict verdict;
    considerLossy(encoded, replacements, verdict);
    // Unlike in the image ladder, the first file need not have won: one that was not smaller than
    // the best may become so once optimized.
    if (!verdict.refused && open() &&
        succeeded(PDFCopyChecks::optimizePDF(job_, encoded, optimized, std::nullopt)))
        considerLossy(optimized, replacements, verdict);
    const bool won = best_.file == encoded || best_.file == optimized;
    // A lossy win clears the ladder's stop and both flags below, since each of them explains why
    // no smaller lossy copy was published.
    ladderOutOfTime_ = ladderOutOfTime_ && !won;
    wouldBlur_ = !won && verdict.keepsDetail == false;
    outOfTime_ = !won && !verdict.keepsDetail && !open();
    // A refusal of the rewrite leaves the first copy standing when it had already won.
    if (verdict.refused) {
        // The file held by best_ must stay, because published moves it later.
        for (const auto& copy : {encoded, optimized})
            if (best_.file != copy)
                removeQuietly(copy);
    }
}

void PDFJob::considerLossy(const fs::path& candidate,
                           const PDFSemanticGraph::Replacements& replacements,
                           PDFCopyChecks::LossyVerdict& verdict) {
    const auto bytes = sizeOrNothing(candidate);
    // The size is compared first, so a file that could not win never reaches the costly check and
    // leaves the verdict as it was.
    if (bytes <= 0 || bytes >= best_.bytes)
        return;
    auto checked =
        PDFCopyChecks::validatedLossy(job_, candidate, *original_, inspection_.pagePixels, verdict);
    if (!checked)
        return;
    // A copy that changed more than its images is refused like one that lost detail.
    if (sourceGraph_ && !provenAgainst(*sourceGraph_, candidate, replacements)) {
        verdict.refused = true;
        return;
    }
    accept(candidate, bytes, std::move(*checked), false);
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
    const auto ending =
        PDFCopyChecks::optimizePDF(job_, job_.input(), copy, within(DetailTime::latestStart));
    // A run cut off by the runner may leave a partial file, so it is removed and not considered.
    // Time is given as the reason only while the best is the input or the preserved copy; a win by
    // the ladder or the lossy copy stands without it. An earlier outOfTime_ is kept.
    if (ending && ending->killedByRunner()) {
        removeQuietly(copy);
        const auto preservedCopy = job_.scratch() / "pdf-preserved.pdf";
        outOfTime_ = outOfTime_ || best_.file == job_.input() || best_.file == preservedCopy;
    } else if (succeeded(ending)) {
        consider(copy, std::nullopt, false);
    }
}

void PDFJob::sharingCopy() {
    report(PDFProgress::Step::finishing);
    // Only a document kept in place has a source graph, so for the others this step ends here.
    if (!sourceGraph_)
        return;
    std::optional<PDFSemanticGraph::SharingCopy> sharing;
    try {
        sharing = sourceGraph_->illustratorSharingCopy();
    } catch (const std::exception&) {
        return;
    }
    // When the editing data must stay, no copy is made. The flag only records that one would have
    // been possible, for the final sentence.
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
        if (!job_.tools()
                 .tool("qpdf", {"--update-from-json=" + update.string(), "--compression-level=9",
                                "--object-streams=generate", job_.input().string(), copy.string()})
                 .succeeded())
            return;
    } catch (const std::exception&) {
        return;
    }
    // This copy differs from the source on purpose, so it is proven against the graph expected
    // after the update instead of sourceGraph_.
    consider(copy, sharing->expected, true);
}

void PDFJob::consider(const fs::path& candidate, const std::optional<PDFSemanticGraph>& expected,
                      bool sharing) {
    const auto bytes = sizeOrNothing(candidate);
    if (bytes <= 0 || bytes >= best_.bytes)
        return;
    auto checked = PDFCopyChecks::validatedLossless(candidate, *original_);
    if (!checked)
        return;
    // A graph given by the caller goes before the source graph. With neither, the structural check
    // alone decides.
    const auto& graph = expected ? expected : sourceGraph_;
    if (graph && !provenAgainst(*graph, candidate))
        return;
    accept(candidate, bytes, std::move(*checked), sharing);
}

// After run has set the original, best_ changes only here. Nothing is checked again, so callers
// must have compared the size and finished their proofs.
void PDFJob::accept(const fs::path& candidate, std::int64_t bytes, CheckedPDF copy, bool sharing) {
    best_ = Best{candidate, bytes, std::move(copy), sharing};
}

bool PDFJob::provenAgainst(const PDFSemanticGraph& graph, const fs::path& candidate,
                           const PDFSemanticGraph::Replacements& replacements) {
    try {
        // No deadline is set for this graph. One that cannot be made leaves the candidate
        // unproven, which counts as a mismatch.
        const auto copy = PDFCopyChecks::pdfSemanticGraph(job_, candidate, "candidate-proof", {});
        return graph.matches(copy, replacements);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<Clock::TimePoint> PDFJob::within(double seconds) const {
    // Both limits are seconds since the job's start, and the earlier one holds: with a budget
    // deadline of 80 and a step limit of 100, the result is 80 seconds after the start.
    const auto limit = std::min(job_.detailBudget().deadline(), seconds);
    return job_.started() + Clock::seconds(limit);
}

void PDFJob::report(PDFProgress::Step step, double share) const {
    job_.reportProgress(PDFProgress::fraction(step, share, ladderApplies_));
}

// Lost time goes before blur, and blur before editing data. With none of these flags set the
// disclosure is left as it was constructed. published calls this too, so it must not depend on the
// original having won.
FlowProduct PDFJob::kept() const {
    FlowProduct product(job_.input());
    // A ladder stopped by time leaves open whether a smaller copy keeps the fine detail the
    // lossy copy would blur.
    if (ladderStopped_ || (outOfTime() && !wouldBlur_))
        product.disclosure = job_.runState().stoppedByTime();
    else if (wouldBlur_)
        product.disclosure = "Original kept · a smaller copy would blur fine detail";
    else if (illustratorCopyPossible_)
        product.disclosure = "Original kept · no smaller copy keeps the Illustrator editing data";
    return product;
}

FlowProduct PDFJob::published() {
    PDFCopyChecks::renderPreview(*original_, job_.scratch() / "before.png");
    PDFCopyChecks::renderPreview(*best_.copy, job_.scratch() / "after.png");
    const auto result = job_.scratch() / "result.pdf";
    // best_.file names a path that no longer exists after this move, so nothing below may read it.
    // A failed move throws and ends the run.
    fs::rename(best_.file, result);
    FlowProduct product(result);
    // The sentence for keeping the original travels with the copy, in case the win turns out too
    // small to publish.
    product.keptDisclosure = kept().disclosure;
    product.sharingCopy = best_.sharing;
    // Removed editing data goes before any other sentence, since only a sharing copy lacks what
    // the original had. If the ladder ran out of time, the lossy copy blurred and a lossless one
    // won, the sentence below names the blur.
    if (best_.sharing)
        product.disclosure = "Sharing copy · Illustrator editing data removed · original preserved";
    else if (outOfTime())
        product.disclosure = wouldBlur_ ? "Lossless copy · a smaller copy would blur fine detail"
                                        : "Lossless copy · ran out of time to check a smaller one";
    else if (illustratorCopyPossible_)
        product.disclosure = "Illustrator editing data kept · original preserved";
    return product;
}

FlowProduct pdf(JobContext& job) {
    return PDFJob(job).run();
}

}  // namespace veltrin
