/*
 * Searches encoder qualities for one image and leaves the chosen copy at the destination, or says
 * why the original is kept. ModernQualitySearch::run picks the qualities and calls back into
 * JudgedSearch, which encodes each one, has its crops judged and, for JPEG, measures the full
 * frame when the crops pass. SearchFiles remembers what was written and deletes the leftovers. The
 * reference crops must exist before the first probe, and the probes share crop file names and
 * state, so they must run one after another.
 */
#include "VeltrinWorker/ladders/ModernLossySearch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"
#include "VeltrinCore/quality/SSIM.h"
#include "VeltrinCore/wording/Level.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/ladders/LadderStage.h"
#include "VeltrinWorker/tools/JudgeProtocol.h"
#include "VeltrinWorker/tools/PinnedTools.h"

namespace veltrin {

namespace fs = std::filesystem;
using ModernQualitySearch::Codec;

namespace {

// One search's files: the candidates made so far and the judge crops. Whatever is not the
// destination goes when the search ends, however it ends.
class SearchFiles {
  public:
    SearchFiles(fs::path scratch, fs::path destination, std::size_t crops)
        : scratch_(std::move(scratch)), destination_(std::move(destination)), crops_(crops) {}
    // A copy would delete the same files when destroyed, while the other object still needs them.
    SearchFiles(const SearchFiles&) = delete;
    SearchFiles& operator=(const SearchFiles&) = delete;

    ~SearchFiles() {
        // Errors are swallowed because a destructor may run while an exception is unwinding.
        // Removing a file that was never written is not an error, so a search that ends early
        // needs no special case.
        std::error_code ignored;
        for (const auto& [quality, file] : candidates_) {
            if (file != destination_)
                fs::remove(file, ignored);
        }
        for (std::size_t j = 0; j < crops_; ++j) {
            fs::remove(scratch_ / JudgeProtocol::cropFileName("judge-reference", j), ignored);
            fs::remove(scratch_ / JudgeProtocol::cropFileName("judge-candidate", j), ignored);
        }
    }

    // Recording a quality again replaces its path, which modernLossy uses once the chosen file has
    // moved.
    void record(int quality, const fs::path& file) { candidates_[quality] = file; }
    bool empty() const { return candidates_.empty(); }
    std::optional<fs::path> candidate(int quality) const {
        auto found = candidates_.find(quality);
        return found == candidates_.end() ? std::nullopt : std::optional(found->second);
    }

  private:
    fs::path scratch_;
    fs::path destination_;
    std::size_t crops_;
    std::map<int, fs::path> candidates_;
};

// `stopped` picks the reason given: time ended the search, or it ended without an acceptable copy.
ModernLossy keptWithoutCandidate(const JobContext& job, Codec codec, bool stopped) {
    if (stopped)
        return ModernLossy::kept(ModernLossySearch::timeRanOut(job, codec));
    return ModernLossy::kept("Original kept · no " + std::string(ModernLossySearch::name(codec)) +
                             " copy stayed within " + std::string(Level::title) +
                             "'s quality limit");
}

// The probes, their files and the JPEG full-frame gate of one judged search.
class JudgedSearch {
  public:
    // All but the codec and the two sides is held by reference, so the arguments must outlive the
    // search. In modernLossy they are its parameters or locals declared before it.
    JudgedSearch(const ModernLossyEnvironment& environment, const JobContext& job, Codec codec,
                 const fs::path& judge, int width, int height,
                 const std::vector<SSIM::Window>& crops, SearchFiles& files,
                 const std::optional<FullFrameJPEGCheck>& jpegReference,
                 const ModernEncoder& encode)
        : environment_(environment),
          job_(job),
          codec_(codec),
          judge_(judge),
          width_(width),
          height_(height),
          crops_(crops),
          files_(files),
          jpegReference_(jpegReference),
          encode_(encode) {}

    // A JPEG quality needs a measured and accepted full-frame score. One that was not probed, or
    // whose crops missed the ceiling, has no entry and does not qualify.
    bool qualifies(int quality) const {
        if (codec_ != Codec::jpeg)
            return true;
        auto score = fullFrame_.find(quality);
        return score != fullFrame_.end() && JPEGGlobalQuality::accepts(score->second);
    }

    // Returns nothing when no further probe may start. With a first probe of 4 s and a slowest of
    // 6 s the demand is 9 + 4 = 13 s, so under a 50 s budget another probe starts at 37 s elapsed
    // but not later.
    std::optional<ModernQualitySearch::Visit> probe(int quality) {
        if (!keepGoing_)
            return std::nullopt;
        // The first probe always runs; later ones must leave room for one and a half of the
        // slowest so far plus the first one's time.
        if (!files_.empty() &&
            budget_.demand() + environment_.elapsedSeconds() > environment_.timeBudget)
            return std::nullopt;
        const auto start = job_.clock().now();
        const auto file = job_.scratch() / ModernLossySearch::candidateFileName(codec_, quality);
        // Recorded before encoding, so that what a failing encoder leaves is cleaned up too.
        files_.record(quality, file);
        encode_(quality, file);
        const auto bytes = fileSize(file);
        const auto distance = judged(job_, codec_, file, judge_, width_, height_, crops_);
        // The full frame is measured only where the crops already meet the ceiling; elsewhere the
        // quality lacks a score and cannot qualify anyway.
        if (codec_ == Codec::jpeg && distance && std::isfinite(*distance) &&
            *distance <= JPEGGlobalQuality::butteraugliCeiling)
            gateFullFrame(quality, file);
        // Recorded after the full-frame measure, so that the demand on the budget covers encoding,
        // judging and that measure together.
        recordProbe(budget_, job_.clock(), start);
        return ModernQualitySearch::Visit{quality, bytes, distance};
    }

    // The sentence of the last full-frame check that refused or could not measure a probe.
    const std::optional<std::string>& gateSentence() const { return gateSentence_; }

  private:
    // Scores the whole image for one probe. When no score can be had, the current probe still
    // returns its visit but no later one starts; a rejected score lets the search go on.
    void gateFullFrame(int quality, const fs::path& file) {
        if (!jpegReference_) {
            keepGoing_ = false;
            markGate(JPEGGlobalQuality::unmeasured);
            return;
        }
        // "jpeg-source.ppm" is not made by this search: it must already be staged in the scratch
        // folder.
        auto score =
            jpegReference_->score(file, job_.scratch() / "jpeg-source.ppm", jpegReference_->image);
        if (!score) {
            keepGoing_ = false;
            markGate(unmeasuredDisclosure(job_));
            return;
        }
        fullFrame_[quality] = *score;
        // A later accepted score does not clear the sentence. That does no harm, since modernLossy
        // reads it only when no copy was chosen.
        if (!JPEGGlobalQuality::accepts(score))
            markGate(JPEGGlobalQuality::rejected);
    }

    void markGate(std::string_view sentence) { gateSentence_ = std::string(sentence); }

    const ModernLossyEnvironment& environment_;
    const JobContext& job_;
    Codec codec_;
    const fs::path& judge_;
    int width_;
    int height_;
    const std::vector<SSIM::Window>& crops_;
    SearchFiles& files_;
    const std::optional<FullFrameJPEGCheck>& jpegReference_;
    const ModernEncoder& encode_;
    SearchBudget budget_;
    // The measured scores by quality, rejected ones included.
    std::map<int, double> fullFrame_;
    bool keepGoing_ = true;
    std::optional<std::string> gateSentence_;
};

}  // namespace

// Elapsed time counts from the start of the job, not of the search, so work done beforehand uses
// up the same budget.
ModernLossyEnvironment ModernLossyEnvironment::of(const JobContext& job) {
    // The clock outlives every job; the job itself may not outlive this environment.
    return {pinnedJudge(job),
            [&clock = job.clock(), started = job.started()] { return clock.secondsSince(started); },
            job.timeBudget()};
}

ModernLossy modernLossy(const JobContext& job, Codec codec, const fs::path& png, int width,
                        int height, const fs::path& to,
                        const std::optional<FullFrameJPEGCheck>& jpegReference,
                        const ModernEncoder& encode) {
    return modernLossy(ModernLossyEnvironment::of(job), job, codec, png, width, height, to,
                       jpegReference, encode);
}

ModernLossy modernLossy(const ModernLossyEnvironment& environment, const JobContext& job,
                        Codec codec, const fs::path& png, int width, int height, const fs::path& to,
                        const std::optional<FullFrameJPEGCheck>& jpegReference,
                        const ModernEncoder& encode) {
    // Without a judge nothing can be compared, so a single encode at the codec's fixed unjudged
    // quality goes straight to `to`, with no search and no candidate files.
    if (!environment.judge) {
        encode(ModernQualitySearch::unjudgedQuality(codec), to);
        return ModernLossy::written();
    }
    // The shorter side decides, so a long but very narrow image is also kept without an encode.
    if (std::min(width, height) < ModernQualitySearch::smallestJudgedSide)
        return ModernLossy::kept(ModernQualitySearch::tooSmallToCheck());

    const auto crops = ModernQualitySearch::judgeCrops<SSIM::Window>(width, height);
    // Created before the crops are written, so that a failure while writing them still cleans up,
    // and before `search`, which refers to it.
    SearchFiles files(job.scratch(), to, crops.size());
    writeCrops(job, png, width, height, crops, "judge-reference");
    JudgedSearch search(environment, job, codec, *environment.judge, width, height, crops, files,
                        jpegReference, encode);
    const auto outcome = ModernQualitySearch::run(
        codec, [&](int quality) { return search.qualifies(quality); },
        [&](int quality) { return search.probe(quality); });

    // The chosen file is moved to `to`, replacing what was there; the other candidates go when
    // `files` is destroyed.
    if (outcome.chosen) {
        if (auto chosen = files.candidate(outcome.chosen->quality)) {
            std::error_code ignored;
            fs::remove(to, ignored);
            fs::rename(*chosen, to);
            // Points the record at the destination, which the destructor of SearchFiles spares.
            files.record(outcome.chosen->quality, to);
            return ModernLossy::written();
        }
    }
    // A full-frame refusal or failed measure explains more than the general sentences, so it comes
    // before them.
    if (search.gateSentence())
        return ModernLossy::kept(search.gateSentence());
    return keptWithoutCandidate(job, codec, outcome.stopped);
}

namespace ModernLossySearch {

// A raw value of "webp" at quality 80 gives "webp-q80.webp". Each quality has its own name, so
// earlier candidates stay available until one is chosen.
std::string candidateFileName(Codec codec, int quality) {
    const std::string raw(ModernQualitySearch::rawValue(codec));
    return raw + "-q" + std::to_string(quality) + "." + raw;
}

std::string timeRanOut(const JobContext& job, Codec codec) {
    return job.runState().stoppedByTime(std::string(SearchBudget::timeRanOutBefore) +
                                        Refusals::withArticle(name(codec)) + " copy met " +
                                        std::string(Level::title) + "'s quality limit");
}

std::string_view name(Codec codec) {
    switch (codec) {
        case Codec::webp:
            return "WebP";
        case Codec::avif:
            return "AVIF";
        case Codec::jpeg:
            return "JPEG";
    }
    // Reached only by a value outside the enumerators above.
    return {};
}

}  // namespace ModernLossySearch

}  // namespace veltrin
