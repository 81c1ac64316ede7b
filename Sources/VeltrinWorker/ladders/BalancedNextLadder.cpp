#include "VeltrinWorker/ladders/BalancedNextLadder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "VeltrinCore/domain/DiskSpace.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/protocol/SharedWallTime.h"
#include "VeltrinCore/quality/BalancedNext.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"
#include "VeltrinCore/quality/LadderProgress.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/image/AlphaPlane.h"
#include "VeltrinWorker/image/PixelStorage.h"
#include "VeltrinWorker/image/jpeg/CompetingJPEG.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/tools/AdmittedRuns.h"
#include "VeltrinWorker/tools/JudgeProtocol.h"
#include "VeltrinWorker/tools/PinnedTools.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

std::string rungExtension(LadderCodec codec) {
    return codec == LadderCodec::jpeg ? "jpg" : std::string(rawValue(codec));
}

bool isFinite(const BalancedNext::Measured& measured) {
    return std::isfinite(measured.ssimulacra2) && std::isfinite(measured.butteraugli);
}

// Whether the image's every pixel is fully opaque.
bool isOpaque(const PixelBuffer& image) {
    auto alpha = alphaPlane(image, true);
    return !alpha || std::all_of(alpha->begin(), alpha->end(), [](auto a) { return a == 255; });
}

// One run of the ladder: its stage, its files and its time ledger. The destructor is the
// clean-up that every way out after staging runs.
class Ladder {
  public:
    Ladder(JobContext& job, LadderCodec codec, ImageFormat format, const PixelBuffer& judged,
           const BalancedNext::Rule& rule, LadderJudges judges, const LadderChecks& checks)
        : job_(job),
          codec_(codec),
          format_(format),
          judged_(judged),
          rule_(rule),
          judges_(std::move(judges)),
          checks_(checks) {}

    ~Ladder() {
        for (const auto& [index, file] : rungFiles_) {
            if (file != output_)
                removeQuietly(file);
            removeQuietly(decodedRung(index));
        }
        for (const auto& file : extraFiles_)
            removeQuietly(file);
        for (std::size_t i = 0; i < stage_.crops.size(); ++i) {
            removeQuietly(job_.scratch() / JudgeProtocol::cropFileName("judge-reference", i));
            removeQuietly(job_.scratch() / JudgeProtocol::cropFileName("judge-candidate", i));
        }
        removeQuietly(optimizedOriginal());
    }
    Ladder(const Ladder&) = delete;
    Ladder& operator=(const Ladder&) = delete;

    std::optional<ModernLossy> run(const std::optional<fs::path>& decodedPNG, bool grayscale,
                                   const fs::path& output) {
        output_ = output;
        stage_ = stageLadder(job_, codec_, judged_, decodedPNG, grayscale);
        writeCrops(job_, stage_.pixels, stage_.width, stage_.height, stage_.crops,
                   "judge-reference");

        BalancedNext::Outcome outcome;
        try {
            searchStarted_ = job_.secondsSinceStart();
            measureOpening();
            outcome = BalancedNext::search(
                rule_, pixelCount(), [this](int index) { return qualifies(index); },
                [this](int index) { return measureRung(index); },
                [this](const std::vector<int>& candidates) { measureAhead(candidates); },
                [this](BalancedNext::RungCount rungs) { reportSearch(rungs); });
        } catch (const std::exception&) {
            // A rung whose files could not be written for want of space was never measured;
            // another route would only meet the same full disk, so the job ends there.
            if (DiskSpace::isOutOfSpace(std::current_exception()))
                throw;
            return std::nullopt;
        }
        if (!outcome.target || !std::isfinite(outcome.target->ssimulacra2) ||
            !std::isfinite(outcome.target->butteraugli))
            return std::nullopt;
        for (int index : BalancedNext::featureIndices(rule_)) {
            auto measured = outcome.measured.find(index);
            if (measured == outcome.measured.end() || !isFinite(measured->second))
                return std::nullopt;
        }
        const BalancedNext::Target target = *outcome.target;
        std::optional<fs::path> chosen;
        if (outcome.chosen)
            chosen = rungFiles_.at(*outcome.chosen);

        const bool jpeg = codec_ == LadderCodec::jpeg;
        if (jpeg && outcome.chosen)
            chosen = refined(outcome, target, *chosen);

        if (chosen && fileSize(*chosen) >= fileSize(job_.input()))
            chosen.reset();
        if (chosen && !checks_.passesImageQuality(*chosen, std::string(uti(format_)), judged_))
            return std::nullopt;

        if (jpeg) {
            // The lossless rewrite needs nothing the competitors find, and mostly one core while
            // their encoders leave one free, so it runs beside them.
            std::future<bool> rewrite;
            if (!decodedPNG)
                rewrite = std::async(std::launch::async,
                                     [this] { return checks_.optimizeJPEG(optimizedOriginal()); });
            chosen = afterCompetitors(outcome, target, chosen);
            if (!decodedPNG)
                chosen = afterLosslessFallback(chosen, rewrite);
        }
        return published(outcome, target, chosen);
    }

  private:
    bool qualifies(int index) const {
        if (codec_ != LadderCodec::jpeg)
            return true;
        return JPEGGlobalQuality::admits(valueAt(butteraugli_, index), valueAt(globals_, index));
    }

    static std::optional<double> valueAt(const std::map<int, double>& values, int index) {
        auto found = values.find(index);
        return found == values.end() ? std::nullopt : std::optional<double>(found->second);
    }

    static void store(std::map<int, double>& values, int index, std::optional<double> value) {
        if (value)
            values[index] = *value;
        else
            values.erase(index);
    }

    bool timeLeftForProbe() const {
        return budget_.demand() + job_.secondsSinceStart() <= job_.timeBudget();
    }

    fs::path rungFile(int index) const {
        const int quality = rule_.settings.at(static_cast<std::size_t>(index));
        return job_.scratch() / ("next-q" + std::to_string(quality) + "." + rungExtension(codec_));
    }

    // A probe measured ahead of the search, kept until the search asks for it.
    struct Probe {
        RungScores scores;
        double seconds = 0;
    };

    // The three feature rungs and the bisection's first midpoint are measured whatever they
    // score, so they are encoded and judged at once. Their full-frame scores wait for the target
    // the feature rungs give, and are measured only for those whose crops meet it.
    void measureOpening() {
        const auto opening = BalancedNext::openingRungs(rule_);
        measureAtOnce(opening, opening.size());
        const auto features = BalancedNext::featureIndices(rule_);
        target_ = BalancedNext::target(
            rule_, BalancedNext::features(featureMeasure(features[0]), featureMeasure(features[1]),
                                          featureMeasure(features[2]), pixelCount()));
        for (int index : opening)
            measureFullFrameLater(index);
    }

    std::int64_t pixelCount() const {
        return static_cast<std::int64_t>(judged_.width) * judged_.height;
    }

    // A rung of the opening as the search will see it.
    BalancedNext::Measured featureMeasure(int index) const {
        return measuredRung(measuredAhead_.at(index).scores, fileSize(rungFiles_.at(index)));
    }

    // Only a JPEG rung whose crops meet the target has a full-frame score that counts: the search
    // asks whether such a rung qualifies, and the copy's sentences weigh only such rungs.
    bool fullFrameCounts(const RungScores& crops) const {
        return codec_ == LadderCodec::jpeg && target_ && target_->isMet(measuredRung(crops, 0));
    }

    RungJudging judging(std::string tag, WeightedGate* gate) const {
        return {std::move(tag), gate,
                [this](const RungScores& crops) { return fullFrameCounts(crops); },
                codec_ == LadderCodec::jpeg && !target_};
    }

    // What sets a rung's transient judging files apart from the other rungs' judged beside it.
    static std::string rungTag(int index) { return '-' + std::to_string(index); }

    fs::path decodedRung(int index) const { return decodedCandidate(job_, codec_, rungTag(index)); }

    // The full-frame score of a rung measured before its target was known, from the decode its
    // judgement left, which then goes; the rung is charged the measure's seconds as well. Nothing
    // else runs then, so the judge has every core.
    void measureFullFrameLater(int index) {
        const auto decoded = decodedRung(index);
        auto& probe = measuredAhead_.at(index);
        if (fullFrameCounts(probe.scores) && stage_.referenceImage && judges_.globalJPEGScore) {
            const auto start = job_.clock().now();
            probe.scores.global =
                judges_.globalJPEGScore(rungFiles_.at(index), decoded, stage_.pixels,
                                        *stage_.referenceImage, std::nullopt, job_.cores());
            probe.seconds += job_.clock().secondsSince(start);
        }
        removeQuietly(decoded);
    }

    // Once the bracket is known, the search's next rung is measured together with the rungs it
    // is expected to ask for after it, as many as the gate's cores keep busy and the time left
    // allows: a round costs about one rung's wall time on free cores and saves the next lone
    // rung whenever a guess was right. Rungs measured but never asked for are left unused, so the
    // search chooses exactly what it would choose one rung at a time.
    void measureAhead(const std::vector<int>& candidates) {
        if (measuredAhead_.contains(candidates.front()))
            return;
        auto count = std::min<std::size_t>(candidates.size(), aheadWidth());
        while (count > 1 && !timeLeftForRound(count))
            --count;
        if (count > 1)
            measureAtOnce(
                {candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count)}, 1);
    }

    // The rungs measured at once: two on two cores, three from three on.
    std::size_t aheadWidth() const {
        return static_cast<std::size_t>(std::clamp(job_.cores(), 1, 3));
    }

    // Whether `count` rungs measured at once end within the budget: each is charged its share
    // of a round's wall time, so they are planned at that share each.
    bool timeLeftForRound(std::size_t count) const {
        return budget_.demand() + static_cast<double>(count - 1) * budget_.slowest() +
                   job_.secondsSinceStart() <=
               job_.timeBudget();
    }

    // Encodes and judges the rungs at once, their encoders and judges admitted by one gate, and
    // keeps their measures until the search asks for them. The full-frame measures share fixed
    // file names and so take turns. Each rung is charged its share of the round's wall time:
    // charged the whole of it, three rungs would plan the search's lone probes at up to three
    // times their cost and stop it early on a busy machine. A rung after the first `asked` that
    // fails is left unmeasured, as if never guessed: the search may never ask for it.
    void measureAtOnce(const std::vector<int>& indices, std::size_t asked) {
        auto gate = judgeRunGate(job_);
        std::mutex fullFrame;
        const auto judges = takingTurns(judges_, fullFrame);
        std::map<int, Probe> probes;
        std::vector<AdmittedRun> runs;
        std::mutex results;
        SharedWallTime round(job_.clock());
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const int index = indices[i];
            rungFiles_[index] = rungFile(index);
            auto measure = [&, index] {
                const auto file = rungFile(index);
                const auto piece = round.begin();
                RungScores scores;
                try {
                    {
                        WeightedGateEntry encoding(
                            *gate, encoderBytes(stage_),
                            encoderThreads(stage_, fairShare(gate->cores(), indices.size())));
                        encodeRung(job_, stage_, settingOf(index), file, encoding.threads());
                    }
                    scores = judgeRung(job_, stage_, file, judges, std::nullopt,
                                       judging(rungTag(index), gate.get()));
                } catch (...) {
                    round.end(piece);
                    throw;
                }
                const double seconds = round.end(piece);
                std::lock_guard guard(results);
                probes[index] = {scores, seconds};
            };
            runs.push_back({0, [measure, guessed = i >= asked](int) {
                                if (!guessed)
                                    return measure();
                                try {
                                    measure();
                                } catch (const std::exception&) {
                                }
                            }});
        }
        // The rungs' own threads only wait: the gate weighs their encoders and judges.
        WeightedGate unbounded(0, static_cast<std::int64_t>(runs.size()));
        runAdmitted(unbounded, std::move(runs));
        measuredAhead_.merge(probes);
    }

    int settingOf(int index) const { return rule_.settings.at(static_cast<std::size_t>(index)); }

    BalancedNext::Measured recorded(int index, const RungScores& scores, double seconds) {
        store(globals_, index, scores.global);
        store(butteraugli_, index, scores.butteraugli);
        recordProbeSeconds(budget_, seconds);
        const auto measured = measuredRung(scores, fileSize(rungFiles_.at(index)));
        lighterCopyFound_ |= target_ && target_->isMet(measured) && qualifies(index) &&
                             measured.bytes < fileSize(job_.input());
        return measured;
    }

    std::optional<BalancedNext::Measured> measureRung(int index) {
        if (auto ahead = measuredAhead_.extract(index))
            return recorded(index, ahead.mapped().scores, ahead.mapped().seconds);
        if (!timeLeftForProbe())
            return std::nullopt;
        const auto start = job_.clock().now();
        rungFiles_[index] = rungFile(index);
        encodeRung(job_, stage_, settingOf(index), rungFiles_[index]);
        const auto scores =
            judgeRung(job_, stage_, rungFiles_[index], judges_, std::nullopt, judging("", nullptr));
        return recorded(index, scores, job_.clock().secondsSince(start));
    }

    // Whether a rung met the target on the crops but fell under the full-frame floor.
    bool failsOnlyFullFrame(int index, const BalancedNext::Measured& measured,
                            const BalancedNext::Target& target) const {
        auto global = valueAt(globals_, index);
        return target.isMet(measured) && global && std::isfinite(*global) &&
               *global < JPEGGlobalQuality::floor;
    }

    // The JPEG refinement between the best rung that only the full frame rejected and the
    // chosen rung: a passing quality in between may give a smaller copy.
    fs::path refined(const BalancedNext::Outcome& outcome, const BalancedNext::Target& target,
                     const fs::path& chosen) {
        const int chosenQuality = rule_.settings.at(static_cast<std::size_t>(*outcome.chosen));
        std::optional<int> rejected;
        for (const auto& [index, measured] : outcome.measured) {
            const int quality = rule_.settings.at(static_cast<std::size_t>(index));
            if (quality < chosenQuality && failsOnlyFullFrame(index, measured, target))
                rejected = std::max(rejected.value_or(quality), quality);
        }
        if (!rejected)
            return chosen;

        std::map<int, fs::path> passing;
        auto measure = [&](int quality) -> std::optional<std::int64_t> {
            const auto start = job_.clock().now();
            const auto file =
                job_.scratch() / ("next-refined-q" + std::to_string(quality) + ".jpeg");
            extraFiles_.push_back(file);
            encodeRung(job_, stage_, quality, file);
            const auto scores =
                judgeRung(job_, stage_, file, judges_, std::nullopt, judging("", nullptr));
            recordProbe(budget_, job_.clock(), start);
            const auto bytes = fileSize(file);
            const auto measured = measuredRung(scores, bytes);
            if (!target.isMet(measured) ||
                !JPEGGlobalQuality::admits(scores.butteraugli, scores.global))
                return std::nullopt;
            passing[quality] = file;
            return bytes;
        };
        const auto refinement = JPEGGlobalQuality::refine(
            *rejected, chosenQuality, fileSize(chosen), [this] { return timeLeftForProbe(); },
            measure);
        timeRanOut_ = refinement.cutShort;
        auto refinedFile = passing.find(refinement.quality);
        return refinedFile == passing.end() ? chosen : refinedFile->second;
    }

    std::optional<fs::path> afterCompetitors(const BalancedNext::Outcome& outcome,
                                             const BalancedNext::Target& target,
                                             std::optional<fs::path> chosen) {
        const auto ceiled = JPEGGlobalQuality::ceiled(target);
        const double improvingBy = improvingDeadline();
        bool someFailOnlyFullFrame = false;
        for (const auto& [index, measured] : outcome.measured)
            someFailOnlyFullFrame |= failsOnlyFullFrame(index, measured, target);

        if ((chosen && someFailOnlyFullFrame) ||
            JPEGGlobalQuality::ceilingRejected(target, outcome.measured, globals_)) {
            const auto incumbent = JPEGGlobalQuality::competitionBound(
                chosen ? std::optional(fileSize(*chosen)) : std::nullopt, fileSize(job_.input()));
            if (auto winner = competingJPEG(job_, stage_, ceiled, incumbent, budget_, judges_,
                                            checks_.passesImageQuality, false, std::nullopt,
                                            chosen ? improvingBy : std::optional<double>())) {
                chosen = *winner;
                extraFiles_.push_back(*winner);
                return chosen;
            }
        }

        std::optional<double> chosenGlobal;
        if (outcome.chosen)
            chosenGlobal = valueAt(globals_, *outcome.chosen);
        const bool chosenIsRung =
            chosen && outcome.chosen && *chosen == rungFiles_.at(*outcome.chosen);
        if (!chosen) {
            if (auto winner =
                    competingJPEG(job_, stage_, ceiled, fileSize(job_.input()), budget_, judges_,
                                  checks_.passesImageQuality, true, std::nullopt)) {
                chosen = *winner;
                extraFiles_.push_back(*winner);
            }
        } else if (chosenIsRung && chosenGlobal && std::isfinite(*chosenGlobal)) {
            if (auto winner = competingJPEG(job_, stage_, ceiled, fileSize(*chosen), budget_,
                                            judges_, checks_.passesImageQuality, true,
                                            *chosenGlobal - 0.9, improvingBy)) {
                chosen = *winner;
                extraFiles_.push_back(*winner);
            }
        }
        return chosen;
    }

    // A competitor that tries to beat a copy already chosen starts a probe only while it would
    // end within the ladder's own seconds per megapixel, and within twice the seconds the job
    // took to choose that copy, both counted from the job's start. On 18 photographs of 4 to
    // 12 MP such competitors, given the job's whole budget, won nothing and doubled the time to
    // a copy; these bounds still leave them as long again as the ladder took, on any machine and
    // under any load, and never longer than the ladder is admitted with. A ladder that chose
    // nothing still gives its competitor the whole budget.
    double improvingDeadline() const { return improvingDeadline(job_.secondsSinceStart()); }
    double improvingDeadline(double chosenAt) const {
        return std::min(ladderWorkSeconds(codec_, judged_.width, judged_.height), 2 * chosenAt);
    }

    // Tells the application how far the job is while the search runs: the rungs still to come
    // at the pace of those measured, then the copy's checks for about as long as the slowest
    // probe took, and in between, for a JPEG, its competitors until the latest they may end:
    // the improving deadline once the search has a copy lighter than the original, else the
    // whole budget.
    void reportSearch(BalancedNext::RungCount rungs) {
        const double spent = job_.secondsSinceStart();
        const double searchEnd =
            spent + LadderProgress::searchSecondsToCome(spent - searchStarted_, rungs);
        double end = searchEnd;
        if (codec_ == LadderCodec::jpeg)
            end = std::max(lighterCopyFound_ ? improvingDeadline(searchEnd) : job_.timeBudget(),
                           searchEnd);
        job_.reportProgress(LadderProgress::shareUntil(spent, end, budget_.slowest()));
    }

    fs::path optimizedOriginal() const { return job_.scratch() / "original-optimized.jpg"; }

    // The rewrite counts only while the budget still has room for it, as if it began now.
    std::optional<fs::path> afterLosslessFallback(std::optional<fs::path> chosen,
                                                  std::future<bool>& rewrite) {
        const bool timeLeft = budget_.slowest() + job_.secondsSinceStart() <= job_.timeBudget();
        const bool rewritten = rewrite.get();
        if (!timeLeft) {
            timeRanOut_ = true;
            return chosen;
        }
        const auto optimized = optimizedOriginal();
        if (!rewritten)
            return chosen;
        const auto optimizedBytes = fileSize(optimized);
        if (optimizedBytes >= fileSize(job_.input()))
            return chosen;
        if (chosen && lossyBeatsLossless(fileSize(*chosen), optimizedBytes))
            return chosen;
        return optimized;
    }

    ModernLossy published(const BalancedNext::Outcome& outcome, const BalancedNext::Target& target,
                          const std::optional<fs::path>& chosen) {
        if (chosen) {
            removeQuietly(output_);
            if (codec_ == LadderCodec::jpeg)
                checks_.moveJPEG(*chosen, output_);
            else
                fs::rename(*chosen, output_);
            if (outcome.chosen && rungFiles_.at(*outcome.chosen) == *chosen)
                rungFiles_[*outcome.chosen] = output_;
            return ModernLossy::written();
        }
        if (outcome.stopped || (codec_ == LadderCodec::jpeg && timeRanOut_))
            return ModernLossy::kept(job_.runState().stoppedByTime());
        if (codec_ == LadderCodec::jpeg) {
            bool unmeasured = false;
            for (const auto& [index, measured] : outcome.measured)
                unmeasured |= target.isMet(measured) && !globals_.contains(index);
            return ModernLossy::kept(std::string(JPEGGlobalQuality::keptSentence(unmeasured)));
        }
        return ModernLossy::kept("Original kept · no " + std::string(title(format_)) +
                                 " copy matched the original's quality at a smaller size");
    }

    JobContext& job_;
    LadderCodec codec_;
    ImageFormat format_;
    const PixelBuffer& judged_;
    const BalancedNext::Rule& rule_;
    LadderJudges judges_;
    const LadderChecks& checks_;
    LadderStage stage_{};
    fs::path output_;
    std::map<int, fs::path> rungFiles_;
    std::map<int, Probe> measuredAhead_;
    std::optional<BalancedNext::Target> target_;
    std::map<int, double> globals_;
    std::map<int, double> butteraugli_;
    std::vector<fs::path> extraFiles_;
    SearchBudget budget_;
    bool timeRanOut_ = false;
    double searchStarted_ = 0;  // seconds since the job's start
    // Whether a rung the search asked for passes and is lighter than the working copy.
    bool lighterCopyFound_ = false;
};

}  // namespace

double ladderSecondsPerMegapixel(LadderCodec codec) {
    switch (codec) {
        case LadderCodec::jpeg:
            return 4.95;
        case LadderCodec::webp:
            return 11.7;
        case LadderCodec::avif:
            return 20.7;
    }
    return INFINITY;
}

double ladderWorkSeconds(LadderCodec codec, int width, int height) {
    return static_cast<double>(width) * height / 1'000'000 * ladderSecondsPerMegapixel(codec);
}

bool lossyBeatsLossless(std::int64_t lossyBytes, std::int64_t losslessBytes) {
    return lossyBytes * 11 < losslessBytes * 10;
}

std::optional<ModernLossy> balancedNext(JobContext& job, ImageFormat format,
                                        const PixelBuffer& judged,
                                        const std::optional<fs::path>& decodedPNG, bool grayscale,
                                        const fs::path& output, const LadderChecks& checks) {
    if (job.request().target)
        return std::nullopt;
    const auto codec = ladderCodec(format);
    if (!codec)
        return std::nullopt;
    const auto rules = BalancedNext::load(job.tools().helpersFolder() / "VeltrinWorker",
                                          job.settings().balancedNextRules, contentsOf);
    if (!rules)
        return std::nullopt;
    const auto rule = rules->rules.find(std::string(rawValue(*codec)));
    // A ladder of fewer than three rungs has no features to learn the target from.
    if (rule == rules->rules.end() || rule->second.settings.size() < 3)
        return std::nullopt;
    const auto butteraugli = pinnedJudge(job);
    const auto ssimulacra2 = pinnedSSIMULACRA2(job);
    if (!butteraugli || !ssimulacra2)
        return std::nullopt;
    const bool jpeg = *codec == LadderCodec::jpeg;
    if (jpeg && !jpegliEncoder(job))
        return std::nullopt;
    if (std::min(judged.width, judged.height) < ModernQualitySearch::smallestJudgedSide)
        return std::nullopt;
    if (!isOpaque(judged))
        return std::nullopt;
    if (*codec == LadderCodec::webp && storesPixelsLosslessly(job.input()))
        return std::nullopt;
    if (jpeg && !checks.canMeasureGlobalJPEG(judged.width, judged.height))
        return std::nullopt;
    if (ladderWorkSeconds(*codec, judged.width, judged.height) + job.secondsSinceStart() >
        job.timeBudget())
        return std::nullopt;

    Ladder ladder(job, *codec, format, judged, rule->second,
                  LadderJudges{*butteraugli, *ssimulacra2, checks.globalJPEGScore}, checks);
    return ladder.run(decodedPNG, grayscale, output);
}

}  // namespace veltrin
