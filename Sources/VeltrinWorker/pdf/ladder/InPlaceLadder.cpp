/*
 * Searches, image by image, for a JPEG encoding that is smaller than the stored stream and still
 * passes two quality measures inside the drawn page. run prepares the items and then repeats
 * rounds: each round encodes a rung for the images still searching, writes the picked ones into
 * one trial document, judges them there and records the verdicts that steer the next rung. When
 * the rounds end, finalWrite puts the chosen encodings into one document and drops images that
 * fail there. Work on the images runs through parallel under a pixel gate, while lock_ guards the
 * stop flags, cached sizes and notes the threads share.
 */
#include "VeltrinWorker/pdf/ladder/InPlaceLadder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "VeltrinCore/base/DecimalText.h"
#include "VeltrinCore/pdf/ladder/LadderLimits.h"
#include "VeltrinCore/pdf/ladder/LadderReport.h"
#include "VeltrinCore/queue/PDFProgress.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinPlatform/files/ScratchFolders.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/pdf/ladder/LadderEncoding.h"
#include "VeltrinWorker/pdf/ladder/LadderJudge.h"
#include "VeltrinWorker/pdf/ladder/LadderPreparation.h"
#include "VeltrinWorker/tools/PinnedTools.h"

namespace veltrin {
namespace {

using Verdict = PDFImageRules::Verdict;

// How often the final document is written and judged. Failures in the first two attempts are
// dropped and the rest written again; a failure in the third gives up the whole result.
constexpr int finalAttempts = 3;

// The pointers lead into the given vector, which must not grow or move while they are in use.
std::vector<const LadderItem*> pointersTo(const std::vector<LadderItem>& items) {
    std::vector<const LadderItem*> pointers;
    for (const auto& item : items)
        pointers.push_back(&item);
    return pointers;
}

}  // namespace

// One picked rung of a round: the item, the rung and its encoding.
struct InPlaceLadder::Round {
    Item* item;
    std::int64_t rung;
    Encoded encoded;
};

// The search needs all three programs, so a single missing one gives nothing and the later ones
// are not looked up.
std::optional<InPlaceLadder::Tools> InPlaceLadder::tools(const JobContext& job) {
    auto cjpegli = jpegliEncoder(job);
    if (!cjpegli)
        return std::nullopt;
    auto butteraugli = pinnedJudge(job);
    if (!butteraugli)
        return std::nullopt;
    auto ssimulacra2 = pinnedSSIMULACRA2(job);
    if (!ssimulacra2)
        return std::nullopt;
    return Tools{std::move(*cjpegli), std::move(*butteraugli), std::move(*ssimulacra2)};
}

InPlaceLadder::InPlaceLadder(const JobContext& job, PDFImageRules::Rules rules,
                             const nlohmann::json& objects, std::vector<std::string> pages,
                             Tools tools)
    : job_(job),
      rules_(std::move(rules)),
      objects_(objects),
      pages_(std::move(pages)),
      tools_(std::move(tools)),
      latestProbeStart_(
          shorterOf(job.settings().pdfImageLatestStart, LadderLimits::latestProbeStart)),
      hardStop_(shorterOf(job.settings().pdfImageHardStop, LadderLimits::hardStop)),
      imageGate_(LadderLimits::imagePixels, LadderLimits::slots),
      judgeGate_(LadderLimits::judgePixels, job.cores()),
      keep_(job.settings().keepScratch) {}

double InPlaceLadder::age() const {
    return job_.secondsSinceStart();
}

// Runs body once for each index below count and returns when all threads have ended. A throwing
// index does not stop the others; the first exception caught is thrown again on the calling
// thread.
void InPlaceLadder::parallel(std::size_t count,
                             const std::function<std::int64_t(std::size_t)>& weight,
                             const std::function<void(std::size_t)>& body) {
    std::atomic<std::size_t> next{0};
    std::mutex failure;
    std::exception_ptr first;
    // No more threads than items or cores: 3 items on 8 cores take 3 threads, and no items start
    // none.
    const auto workers = std::min<std::size_t>(count, static_cast<std::size_t>(job_.cores()));
    {
        std::vector<std::jthread> threads;
        for (std::size_t n = 0; n < workers; ++n) {
            threads.emplace_back([&] {
                for (auto i = next++; i < count; i = next++) {
                    try {
                        // Admission lasts until the body ends, so a body must not enter imageGate_
                        // again: it could wait for room that its own entry holds.
                        WeightedGateEntry admitted(imageGate_, weight(i));
                        body(i);
                    } catch (...) {
                        std::lock_guard guard(failure);
                        if (!first)
                            first = std::current_exception();
                    }
                }
            });
        }
    }
    // The threads were joined when the block above closed, so this can be read without the mutex.
    if (first)
        std::rethrow_exception(first);
}

std::int64_t InPlaceLadder::inputBytes() {
    std::lock_guard guard(lock_);
    // The size is looked up once and kept. A failed lookup is kept too, as 0.
    if (!inputBytes_) {
        std::error_code error;
        const auto size = std::filesystem::file_size(job_.input(), error);
        inputBytes_ = error ? 0 : static_cast<std::int64_t>(size);
    }
    return *inputBytes_;
}

std::int64_t InPlaceLadder::scratchCap() {
    std::lock_guard guard(lock_);
    if (!scratchCap_)
        scratchCap_ = LadderLimits::scratchCap(job_.settings().pdfImageScratchCap);
    return *scratchCap_;
}

bool InPlaceLadder::wouldOverflow(std::int64_t need) {
    // Filling the cap exactly is allowed: with a cap of 100 and 70 in use, a need of 30 fits and
    // 31 does not. Call it without holding lock_, which scratchCap takes itself.
    return scratchCap() < need + ScratchFolders::directBytes(job_.scratch());
}

void InPlaceLadder::setDiskStopped() {
    std::lock_guard guard(lock_);
    diskStopped_ = true;
}

bool InPlaceLadder::diskStopped() {
    std::lock_guard guard(lock_);
    return diskStopped_;
}

void InPlaceLadder::setTimeStopped() {
    std::lock_guard guard(lock_);
    timeStopped_ = true;
}

bool InPlaceLadder::stoppedByTime() const {
    std::lock_guard guard(lock_);
    return timeStopped_;
}

// Counts images and adds up their stored bytes for each reason: two images of 500 and 700 bytes
// skipped for the same reason give 2 and 1200. Both tables are copied into the report each time,
// so it is current whenever the run ends.
void InPlaceLadder::note(const std::string& reason, const PDFImageCandidate& candidate) {
    std::lock_guard guard(lock_);
    noted_[reason] += 1;
    notedBytes_[reason] += candidate.storedBytes;
    report_["notSearched"] = noted_;
    report_["notSearchedBytes"] = notedBytes_;
}

std::optional<InPlaceLadder::Outcome> InPlaceLadder::run(const std::filesystem::path& original,
                                                         bool evidence) {
    const double started = age();
    auto items = LadderPreparation::prepare(*this, report_);
    // Nothing to search is not an error. The report keeps what preparation wrote into it, and the
    // caller gets no outcome.
    if (items.empty())
        return std::nullopt;
    reportShare(items);
    int number = 0;
    double judgedSeconds = 0;
    if (age() < latestProbeStart_) {
        // The limit governs only the start of a round. One that began in time is finished, and its
        // judging is bound by the later checks against hardStop_.
        while (round(items, original, ++number, judgedSeconds) && age() < latestProbeStart_) {
        }
    }
    noteRoundsCutShort(items);
    recordRounds(items);
    Pairs chosen;
    for (auto& item : items) {
        // An image takes part only if its search settled on a rung and that rung's encoding is
        // still held; otherwise its stored stream stays as it is.
        const auto rung = item.search.chosen();
        const auto encoded = rung ? item.encoded.find(*rung) : item.encoded.end();
        if (encoded != item.encoded.end())
            chosen.emplace_back(&item, encoded->second);
    }
    std::optional<Outcome> outcome;
    if (chosen.empty())
        recordNothingReplaced(items);
    else
        outcome = finalWrite(items, std::move(chosen), original, evidence, started, judgedSeconds);
    reportShare(items);
    // These are the working files of the single images. The final document is not among them and
    // stays for the caller.
    if (!keep_)
        removeItemFiles(items);
    return outcome;
}

void InPlaceLadder::reportShare(const std::vector<Item>& items) const {
    std::vector<int> probes;
    std::vector<bool> decided;
    for (const auto& item : items) {
        probes.push_back(static_cast<int>(item.search.probes().size()));
        // An image is decided when it cannot be used or its search asks for no further rung, so
        // progress moves on even for images that never passed.
        decided.push_back(item.unusable || !item.search.next());
    }
    progress(PDFProgress::ladderShare(probes, decided, static_cast<int>(rules_.ladder.size())));
}

// One round: stages what is still wanted, encodes each image rung by rung until one is smaller
// than its stored stream, writes those into one trial document and judges them there. False
// when the rounds end.
bool InPlaceLadder::round(std::vector<Item>& items, const std::filesystem::path& original,
                          int number, double& judgedSeconds) {
    std::vector<Item*> wanting;
    for (auto& item : items) {
        if (item.wanting())
            wanting.push_back(&item);
    }
    LadderEncoding::stage(*this, wanting);
    // Each image has a slot of its own, so the picked list follows the order of the items and not
    // the order in which threads finish.
    std::vector<std::optional<Round>> slots(items.size());
    parallel(
        items.size(), [&](std::size_t i) { return items[i].weight(); },
        [&](std::size_t i) {
            auto& item = items[i];
            while (!item.unusable) {
                const auto rung = item.search.next();
                if (!rung)
                    return;
                const auto encoded = LadderEncoding::encode(*this, item, *rung);
                // A failed encoding ends this image's search instead of trying the next rung, and
                // the note says why in the report.
                if (!encoded) {
                    item.search.record(Verdict::stopped);
                    item.note = "could not encode";
                    return;
                }
                // Only a strictly smaller encoding is worth judging. With 1000 bytes to beat, one
                // of 1000 is recorded as too large and the loop asks the search for the next rung;
                // one of 999 takes the slot and waits for the trial.
                if (encoded->bytes < item.beat) {
                    std::lock_guard guard(lock_);
                    slots[i] = Round{&item, *rung, *encoded};
                    return;
                }
                item.search.record(Verdict::tooLarge);
            }
        });
    Pairs picked;
    for (const auto& slot : slots) {
        if (slot)
            picked.emplace_back(slot->item, slot->encoded);
    }
    // No image has an encoding left to judge, so another round would find nothing new.
    if (picked.empty())
        return false;
    // The trial document is reckoned at the size of the input. If it does not fit, the picked
    // searches must be recorded as stopped, or they would go on asking for a rung that was never
    // judged.
    if (wouldOverflow(inputBytes())) {
        for (auto& [item, encoded] : picked)
            item->search.record(Verdict::stopped);
        setDiskStopped();
        return false;
    }
    const auto trial = job_.scratch() / ("ladder-probe-" + std::to_string(number) + ".pdf");
    if (!LadderEncoding::write(*this, picked, trial)) {
        for (auto& [item, encoded] : picked)
            item->search.record(Verdict::stopped);
        if (!keep_)
            removeQuietly(trial);
        return false;
    }
    const double begun = age();
    // Must come before the tidying below, because judging records the verdicts on the rungs and
    // the search state has to be settled before files are given up.
    judgeTrial(picked, original, trial);
    for (auto& item : items) {
        for (const auto& file : LadderReport::tidy(item))
            removeQuietly(file);
    }
    reportShare(items);
    // Covers judging and tidying but not encoding or writing the trial. The sum over the rounds
    // ends up in the report as probeSeconds.
    const double seconds = age() - begun;
    rounds_.push_back({{"round", number},
                       {"probed", picked.size()},
                       {"seconds", LadderLimits::tenths(seconds)},
                       {"age", LadderLimits::tenths(age())}});
    if (!keep_)
        removeQuietly(trial);
    judgedSeconds += seconds;
    return true;
}

void InPlaceLadder::judgeTrial(const Pairs& picked, const std::filesystem::path& original,
                               const std::filesystem::path& trial) {
    // Each picked entry is a different item, so the threads write to their own items without a
    // lock.
    parallel(
        picked.size(), [&](std::size_t i) { return picked[i].first->weight(); },
        [&](std::size_t i) {
            auto& item = *picked[i].first;
            // Still the rung that was picked in this round, since nothing has been recorded for it
            // since. The call must therefore come before any record, after which next may name
            // another rung or none.
            const auto rung = *item.search.next();
            std::optional<LadderJudge::Verdict> verdict;
            // Past the hard stop no judge is started, and the empty verdict is sorted out below as
            // a stop for time.
            if (age() < hardStop_)
                verdict = LadderJudge::judge(*this, judgeGate_, item, original, trial, true);
            if (verdict && !verdict->timedOut) {
                item.judged[rung] = verdict->numbers;
                const bool passes =
                    verdict->numbers.passes(rules_.ssimulacra2Floor, rules_.butteraugliMax);
                item.search.record(passes ? Verdict::passes : Verdict::fails);
            } else if (verdict) {
                item.search.record(Verdict::stopped);
                setTimeStopped();
            } else {
                // An empty verdict has two meanings. Before the hard stop the judge gave no
                // answer, and the rung counts as failed; after it the rung is stopped and the time
                // flag set. With a hard stop of 100 seconds, an empty verdict at 90 is a failure
                // and one at 101 a stop.
                const bool inTime = age() < hardStop_;
                item.search.record(inTime ? Verdict::fails : Verdict::stopped);
                if (inTime)
                    item.note = "could not be judged";
                else
                    setTimeStopped();
            }
        });
}

// Rounds that ended at the latest probe start with an image still wanting a rung stopped for
// time.
void InPlaceLadder::noteRoundsCutShort(const std::vector<Item>& items) {
    const auto wanting = [](const Item& item) { return !item.unusable && item.search.next(); };
    if (age() >= latestProbeStart_ && std::any_of(items.begin(), items.end(), wanting))
        setTimeStopped();
}

void InPlaceLadder::recordRounds(const std::vector<Item>& items) {
    report_["rounds"] = rounds_;
    report_["diskStopped"] = diskStopped();
    report_["scratchCap"] = scratchCap();
    // Worked out from the searches and not from the time flag: an image also counts here if its
    // search was stopped by a failed encoding, a failed trial write or a full scratch folder.
    report_["stoppedByTime"] = std::any_of(items.begin(), items.end(), [](const Item& item) {
        return !item.unusable && (item.search.stopped() || item.search.next());
    });
}

// Writes all chosen encodings into one document and judges it. Dropping an image changes the
// document, so the remaining ones are written and checked again until nothing fails or the
// attempts run out.
std::optional<InPlaceLadder::Outcome> InPlaceLadder::finalWrite(
    std::vector<Item>& items, Pairs chosen, const std::filesystem::path& original, bool evidence,
    double started, double judgedSeconds) {
    const auto out = job_.scratch() / "pdf-inplace.pdf";
    for (int attempt = 0; attempt < finalAttempts; ++attempt) {
        if (!LadderEncoding::write(*this, chosen, out))
            return std::nullopt;
        if (keep_) {
            std::error_code ignored;
            std::filesystem::copy_file(
                out, job_.scratch() / ("pdf-inplace-attempt-" + std::to_string(attempt) + ".pdf"),
                std::filesystem::copy_options::overwrite_existing, ignored);
        }
        const auto failed = finalFailures(chosen, original, out, evidence);
        if (failed.empty())
            break;
        // Taken from the report and put back, so the references dropped in earlier attempts stay
        // listed.
        auto dropped = report_.value("droppedAtFinal", nlohmann::json::array());
        for (const auto& reference : failed)
            dropped.push_back(reference);
        report_["droppedAtFinal"] = dropped;
        std::erase_if(chosen, [&](const auto& pair) {
            return std::find(failed.begin(), failed.end(), pair.first->candidate.reference) !=
                   failed.end();
        });
        // After the last attempt the result is given up even if images remain, because the set
        // without the dropped ones has not been written or judged.
        if (chosen.empty() || attempt == finalAttempts - 1) {
            removeQuietly(out);
            recordNothingReplaced(items);
            return std::nullopt;
        }
    }
    std::vector<const Item*> replaced;
    Outcome outcome{out, {}, {}};
    for (const auto& [item, encoded] : chosen) {
        replaced.push_back(item);
        // Ties each replaced stream to the hash of its new content, keyed by the image's
        // reference, so that a later proof can tell an intended change from any other.
        outcome.replacements[item->candidate.reference] = {encoded.sha256};
    }
    report_["replaced"] = chosen.size();
    report_["seconds"] = LadderLimits::tenths(age() - started);
    report_["probeSeconds"] = LadderLimits::tenths(judgedSeconds);
    report_["rows"] = LadderReport::rows(pointersTo(items), replaced, rules_.ladder);
    // The report is copied here, so entries added to report_ afterwards would not reach the
    // outcome.
    outcome.report = report_;
    return outcome;
}

std::vector<std::string> InPlaceLadder::finalFailures(const Pairs& chosen,
                                                      const std::filesystem::path& original,
                                                      const std::filesystem::path& out,
                                                      bool evidence) {
    std::vector<const Item*> all;
    for (const auto& pair : chosen)
        all.push_back(pair.first);
    std::vector<Item*> rejudge;
    for (const auto& pair : chosen) {
        // An image that overlaps another chosen one was judged in a trial where its neighbour may
        // have had a different rung, so its look can differ here. The others keep their trial
        // verdict unless evidence asks for final numbers on every chosen image.
        if (evidence || LadderReport::overlaps(*pair.first, all))
            rejudge.push_back(pair.first);
    }
    std::vector<std::string> failed;
    parallel(
        rejudge.size(), [&](std::size_t i) { return rejudge[i]->weight(); },
        [&](std::size_t i) {
            auto& item = *rejudge[i];
            const auto verdict =
                LadderJudge::judge(*this, judgeGate_, item, original, out, !evidence);
            item.final = verdict ? std::optional(verdict->numbers) : std::nullopt;
            if (verdict && verdict->timedOut)
                setTimeStopped();
            // Stricter than in the rounds: no verdict or a timeout also counts as a failure,
            // because an image that needs this check may not be published without a pass.
            if (!verdict || verdict->timedOut ||
                !verdict->numbers.passes(rules_.ssimulacra2Floor, rules_.butteraugliMax)) {
                // The list is shared by the threads and its order depends on which finishes first;
                // the caller only looks references up in it and copies them to the report.
                std::lock_guard guard(lock_);
                failed.push_back(item.candidate.reference);
            }
        });
    return failed;
}

// The rows still show every item and what was tried, with an empty list of replaced images.
void InPlaceLadder::recordNothingReplaced(const std::vector<Item>& items) {
    report_["replaced"] = 0;
    report_["rows"] = LadderReport::rows(pointersTo(items), {}, rules_.ladder);
}

void InPlaceLadder::removeItemFiles(const std::vector<Item>& items) const {
    for (const auto& item : items) {
        removeQuietly(item.source);
        removeQuietly(item.pixels);
        // Goes through the encodings the item still lists; those tidied away after a round were
        // removed there.
        for (const auto& [rung, encoded] : item.encoded)
            removeQuietly(encoded.file);
    }
}

}  // namespace veltrin
