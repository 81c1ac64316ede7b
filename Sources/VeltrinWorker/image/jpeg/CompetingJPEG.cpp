/*
 * Runs a quality search with a second JPEG encoder and hands back its file only if one wins. The
 * search steps are chosen by JPEGGlobalQuality::competingQuality, which is given two callbacks:
 * one says whether another probe fits the time left, the other encodes, judges and validates one
 * quality. Both use the budget and the flag that ends the competition, while the map of written
 * files lets the losers be removed on success and on failure alike.
 */
#include "VeltrinWorker/image/jpeg/CompetingJPEG.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"
#include "VeltrinCore/quality/LadderProgress.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/job/JobContext.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

// Records the probe's duration however the probe ends.
class ProbeTimer {
  public:
    ProbeTimer(SearchBudget& budget, const Clock& clock)
        : budget_(budget), clock_(clock), start_(clock.now()) {}
    ~ProbeTimer() { recordProbe(budget_, clock_, start_); }
    // A copy would record the same probe a second time when it was destroyed.
    ProbeTimer(const ProbeTimer&) = delete;
    ProbeTimer& operator=(const ProbeTimer&) = delete;

  private:
    SearchBudget& budget_;
    const Clock& clock_;
    Clock::TimePoint start_;
};

void encodeMozJPEG(const JobContext& job, const LadderStage& stage, int quality,
                   const fs::path& file, LadderDeadline until) {
    std::vector<std::string> arguments{"-quality", std::to_string(quality)};
    if (stage.gray) {
        arguments.push_back("-grayscale");
    } else {
        // 1x1 sampling keeps chroma at full resolution; a gray JPEG has no chroma to sample.
        arguments.push_back("-sample");
        arguments.push_back("1x1");
    }
    for (const char* argument : {"-tune-hvs-psnr", "-quant-table", "0", "-noovershoot"})
        arguments.push_back(argument);
    if (stage.profile) {
        arguments.push_back("-icc");
        arguments.push_back(stage.profile->string());
    }
    arguments.push_back("-outfile");
    arguments.push_back(file.string());
    arguments.push_back(stage.pixels.string());
    if (!job.tools().tool("cjpeg", arguments, {.until = until}).succeeded()) {
        // The error_code overload keeps a failed removal from replacing the encoding error thrown
        // below.
        std::error_code ignored;
        fs::remove(file, ignored);
        throw VeltrinError(FailureKind::internal, "JPEG encoding failed.");
    }
}

}  // namespace

std::optional<fs::path> competingJPEG(const JobContext& job, const LadderStage& stage,
                                      const BalancedNext::Target& target,
                                      std::int64_t incumbentBytes, SearchBudget& budget,
                                      const LadderJudges& judges, const OutputCheck& passes,
                                      bool chroma444, std::optional<double> minGlobal,
                                      std::optional<double> finishBy) {
    if (!stage.referenceImage)
        return std::nullopt;
    const PixelBuffer& reference = *stage.referenceImage;

    std::map<int, fs::path> files;
    bool mayContinue = true;
    // Fixed before the first probe, so a slower probe during the competition does not move the
    // deadline.
    const double heldBack = budget.slowest() + JPEGGlobalQuality::measurementSeconds;
    const auto deadline = job.budgetEnd(heldBack);

    auto canProbe = [&] {
        // With a time budget of 60 s, 12 s held back and a budget demand of 5 s, a probe may start
        // up to 43 s into the job. `finishBy` is compared with the demand alone, without the
        // held-back time.
        const double demand = budget.demand() + job.secondsSinceStart();
        return mayContinue && job.clock().now() < deadline &&
               heldBack + demand <= job.timeBudget() && (!finishBy || demand <= *finishBy);
    };
    // The job may run on until the competition's end, then check its copy for about as long as
    // a probe takes.
    const double end = finishBy.value_or(job.timeBudget() - heldBack);
    auto measure = [&](int quality) -> std::optional<JPEGGlobalQuality::Competitor> {
        job.reportProgress(
            LadderProgress::shareUntil(job.secondsSinceStart(), end, budget.slowest()));
        // Lives until the lambda returns, so judging and the checks count towards the probe's time
        // as well as the encoding.
        ProbeTimer timer(budget, job.clock());
        const auto file =
            job.scratch() / ((chroma444 ? "competing-jpegli444-q" : "competing-mozjpeg-q") +
                             std::to_string(quality) + ".jpg");
        // Entered before the encoder runs, so that removeLosers also covers a file whose encoding
        // or judging throws.
        files[quality] = file;
        if (chroma444)
            encodeJPEGli444(job, stage, quality, file);
        else
            encodeMozJPEG(job, stage, quality, file, deadline);
        const auto scores = judgeRung(job, stage, file, judges, deadline);
        // A copy without its full-frame score cannot be trusted to pass, and the next quality
        // would be measured no better: the competition ends here.
        if (!scores.global)
            mayContinue = false;
        const auto measured = measuredRung(scores, fileSize(file));
        // The tests stop at the first failure, so `passes` is called only for a copy whose scores
        // already suffice.
        const bool validated =
            scores.global && target.isMet(measured) && JPEGGlobalQuality::accepts(scores.global) &&
            (!minGlobal || *scores.global >= *minGlobal) && passes(file, "public.jpeg", reference);
        return JPEGGlobalQuality::Competitor{measured, scores.global, validated};
    };

    std::optional<fs::path> winner;
    auto removeLosers = [&] {
        for (const auto& [quality, file] : files) {
            // An empty `winner` differs from every path, so without a winner all the files go.
            if (file != winner) {
                std::error_code ignored;
                fs::remove(file, ignored);
            }
        }
    };
    try {
        if (auto quality =
                JPEGGlobalQuality::competingQuality(target, incumbentBytes, canProbe, measure))
            winner = files.at(*quality);
    } catch (...) {
        // No winner has been set when the search throws, so nothing is left behind before the
        // error passes on.
        removeLosers();
        throw;
    }
    removeLosers();
    return winner;
}

}  // namespace veltrin
