/*
 * Makes the smallest acceptable PNG of a job's input, starting from a lossless squeeze that serves
 * as the baseline to beat. When the alpha plan allows a palette, reduced-colour copies made by a
 * helper tool are tried: a single one under a pixel check if there is no judge, otherwise a timed
 * search scored by the judge. PaletteSearch owns the files of that search and deletes them in its
 * destructor, so its winner has to be published while the object is alive. A copy replaces the
 * baseline only when it is strictly smaller, so the baseline is published in every other case that
 * does not throw.
 */
#include "VeltrinWorker/ladders/PNGCodecRun.h"
#include "VeltrinWorker/tools/ThreadArguments.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinCore/quality/PNGQualitySearch.h"
#include "VeltrinCore/quality/SSIM.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/image/AlphaPlane.h"
#include "VeltrinWorker/image/ImageQuality.h"
#include "VeltrinWorker/ladders/PNGSqueeze.h"
#include "VeltrinWorker/tools/JudgeProtocol.h"
#include "VeltrinWorker/tools/PinnedTools.h"

namespace veltrin {

namespace {

namespace fs = std::filesystem;
using PNGQualitySearch::Candidate;
using PNGQualitySearch::Visit;

// Seconds with a fixed number of decimals, whatever the locale.
std::string decimals(double value, int precision) {
    // to_chars adds no terminator, so the string ends at the returned pointer. 1.5 with a
    // precision of 2 gives "1.50".
    char text[64];
    auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    return std::string(text, end.ptr);
}

// Copies instead of moving because the source can be the job's own input, which has to stay in
// place.
void publish(const fs::path& file, const fs::path& to) {
    fs::copy_file(file, to, fs::copy_options::overwrite_existing);
}

// Without an --out option the file is rewritten in place. The "--" ends the options, so a path
// starting with a dash is still read as a file.
std::vector<std::string> squeezeArguments(int level, const fs::path& file) {
    return {"-o", std::to_string(level), "--strip", "safe", "--", file.string()};
}

// One tried 256-colour copy, kept only when it passes the pixel check and is strictly smaller.
PNGRoute unjudgedPalette(const JobContext& job, const DecodedImage& original, int entries,
                         const fs::path& lossless, const fs::path& to,
                         const SqueezeLimits& limits) {
    const auto lossy = job.scratch() / "png-lossy.png";
    auto best = lossless;
    const auto& tools = job.tools();
    if (tools
            .tool("VeltrinPalette", {job.input().string(), lossy.string(), std::to_string(entries)})
            .succeeded()) {
        // The squeeze comes before the checks, so both the pixels and the size compared below are
        // those of the file that would be published.
        squeezePNG(job, squeezeArguments(4, lossy), std::nullopt, limits);
        auto copy = validatedImage(lossy, "public.png", original);
        // Any answer from imageQuality counts as an objection to the copy. With equal sizes the
        // lossless file stays.
        if (alphaMatches(original, copy) && !imageQuality(copy, raster(original), true) &&
            fileSize(lossy) < fileSize(best))
            best = lossy;
    }
    publish(best, to);
    return best == lossy ? PNGRoute::palette : PNGRoute::lossless;
}

// The judged palette search of one job: its probes, their time ledger and log, and the files
// they leave, which go when the search does.
class PaletteSearch {
  public:
    PaletteSearch(const JobContext& job, const DecodedImage& original, fs::path judge,
                  double losslessSeconds, const SqueezeLimits& limits)
        : job_(job),
          original_(original),
          judge_(std::move(judge)),
          losslessSeconds_(losslessSeconds),
          limits_(limits),
          crops_(
              ModernQualitySearch::judgeCrops<SSIM::Window>(original.width(), original.height())),
          judgesCrops_(std::min(original.width(), original.height()) >=
                       PNGQualitySearch::smallestJudgedSide),
          helperReport_(job.scratch() / "png-helper.txt"),
          judgeReport_(job.scratch() / "judge-report.txt"),
          chosen_(job.scratch() / "png-chosen.png") {}
    PaletteSearch(const PaletteSearch&) = delete;
    PaletteSearch& operator=(const PaletteSearch&) = delete;
    // This also deletes the file whose path run() returned, so the caller must copy it before the
    // object goes away.
    ~PaletteSearch() { removeFiles(); }

    // The chosen candidate's file after its final squeeze, with its route; nothing when no
    // candidate met the limit.
    std::optional<std::pair<fs::path, PNGRoute>> run() {
        // The reference crops come from the untouched input and are written once; each judged
        // probe then writes only its candidate crops.
        if (judgesCrops_)
            writeCrops(job_, job_.input(), width(), height(), crops_, "judge-reference");
        log_.push_back("started\t" + decimals(job_.secondsSinceStart(), 2));
        auto outcome = PNGQualitySearch::run([this](const Candidate& c) { return probe(c); });
        if (!outcome.completed)
            job_.runState().searchStopped = true;
        // Written before the early returns below, so a search without a winner leaves its log too.
        writeLog();
        if (!outcome.chosen)
            return std::nullopt;
        auto file = fileOf(outcome.chosen->candidate);
        if (!file)
            return std::nullopt;
        auto route = outcome.chosen->candidate.kind == Candidate::Kind::posterize
                         ? PNGRoute::posterized
                         : PNGRoute::palette;
        return std::pair{finalSqueeze(*file), route};
    }

  private:
    // Declines the probe when the time it is expected to take no longer fits the budget.
    std::optional<Visit> probe(const Candidate& candidate) {
        // Until a probe has been recorded there is no measurement, so the estimate is derived from
        // the lossless run. Afterwards the ledger's demand is used, whose reserve is built in
        // make() and includes the lossless seconds as well.
        const double expected =
            budget_.slowest() > 0
                ? budget_.demand()
                : losslessSeconds_ + PNGQualitySearch::firstProbeSeconds(losslessSeconds_);
        // With a budget of 60 s and 50 s gone, an expected 10 s still goes ahead and 10.5 s is
        // declined.
        if (expected + job_.secondsSinceStart() > limits_.timeBudget)
            return std::nullopt;
        return make(candidate);
    }

    Visit make(const Candidate& candidate) {
        const auto start = job_.clock().now();
        auto arguments = candidate.helperArguments();
        // The name is built from the helper's arguments before the paths are put in front of them,
        // so "a" and "b" would give "png-a-b.png" and different arguments lead to different files.
        std::string name = "png";
        for (const auto& argument : arguments)
            name += "-" + argument;
        const auto file = job_.scratch() / (name + ".png");
        // A leftover of the same name must not be mistaken for this run's output.
        removeQuietly(file);

        arguments.insert(arguments.begin(), {job_.input().string(), file.string()});
        // A helper failure yields a visit without a distance; it reaches neither the file list,
        // the time ledger nor the log.
        if (!job_.tools().tool("VeltrinPalette", arguments, {.output = helperReport_}).succeeded())
            return Visit{candidate, 0, std::nullopt, std::nullopt};
        // Registered before the steps that may throw, so that the destructor removes the file even
        // then.
        files_.emplace_back(candidate, file);
        const auto report = paletteToolReport(contentsOf(helperReport_).value_or(""));

        // Probes get the quick level 1; only the winner is squeezed again at level 4 in
        // finalSqueeze.
        squeezePNG(job_, squeezeArguments(1, file), limits_.deadline(job_), limits_);
        auto made = validatedImage(file, "public.png", original_);
        std::optional<double> distance;
        // A copy with changed alpha keeps an empty distance and is not judged. An exact copy gets
        // 0 without spending time on the judge.
        if (alphaMatches(original_, made)) {
            if (report.exact)
                distance = 0;
            else if (judgesCrops_)
                distance = judgedCandidate(file);
        }

        // The time covers the helper, the squeeze, the validation and the judging, so the ledger
        // reflects the full cost of one probe.
        const double seconds = job_.clock().secondsSince(start);
        budget_.record(seconds, [this](double first) { return losslessSeconds_ + first; });
        const auto bytes = fileSize(file);
        // Tab-separated columns: description, bytes, distance and seconds. A copy without a
        // distance shows "-" in the third column.
        log_.push_back(candidate.description() + "\t" + std::to_string(bytes) + "\t" +
                       (distance ? decimals(*distance, 3) : "-") + "\t" + decimals(seconds, 2));
        return Visit{candidate, bytes, distance, report.colours};
    }

    // The worst judge distance over the crops; nothing when one crop cannot be judged.
    std::optional<double> judgedCandidate(const fs::path& file) {
        // The candidate crops have the same names for every probe, so they must be judged before
        // the next probe writes its own.
        writeCrops(job_, file, width(), height(), crops_, "judge-candidate");
        return JudgeProtocol::judgeWrittenCrops(job_, judge_, crops_, judgeReport_);
    }

    // The thorough squeeze, cut off 10 s past the budget or before the group reaches its
    // limit; its copy only when strictly smaller.
    fs::path finalSqueeze(const fs::path& candidate) const {
        // The existence check below would otherwise accept an old file after a run that wrote
        // nothing.
        removeQuietly(chosen_);
        const auto ending = job_.tools().toolAt(
            job_.tools().helper("oxipng"),
            withOptions(oxipngThreads(job_.cores()), {"-o", "4", "--strip", "safe", "--out",
                                                      chosen_.string(), "--", candidate.string()}),
            {.until = limits_.deadline(job_), .residentCeiling = limits_.residentCeiling});
        // A run that failed or was cut off is no error: the candidate from the quick squeeze is
        // already valid and is used as it is.
        if (ending.succeeded() && fs::exists(chosen_) && fileSize(chosen_) < fileSize(candidate))
            return chosen_;
        return candidate;
    }

    // Answers nothing for a candidate whose helper run failed, as make() registers only files that
    // were produced.
    std::optional<fs::path> fileOf(const Candidate& candidate) const {
        for (const auto& [made, file] : files_) {
            if (made == candidate)
                return file;
        }
        return std::nullopt;
    }

    // Written once, not atomically: the log is for reading afterwards, never for deciding.
    void writeLog() const {
        std::string text;
        for (const auto& line : log_)
            text += line + "\n";
        try {
            writeContents(job_.scratch() / "png-probes.tsv", text);
        } catch (const SystemError&) {
            // Only a reader afterwards misses it.
        }
    }

    void removeFiles() const {
        for (const auto& [candidate, file] : files_)
            removeQuietly(file);
        removeQuietly(helperReport_);
        removeQuietly(judgeReport_);
        removeQuietly(chosen_);
        for (std::size_t i = 0; i < crops_.size(); ++i) {
            removeQuietly(job_.scratch() / JudgeProtocol::cropFileName("judge-reference", i));
            removeQuietly(job_.scratch() / JudgeProtocol::cropFileName("judge-candidate", i));
        }
    }

    int width() const { return original_.width(); }
    int height() const { return original_.height(); }

    // Held by reference, so the job and the decoded original must outlive the search.
    const JobContext& job_;
    const DecodedImage& original_;
    const fs::path judge_;
    const double losslessSeconds_;
    const SqueezeLimits limits_;
    const std::vector<SSIM::Window> crops_;
    const bool judgesCrops_;
    const fs::path helperReport_;
    const fs::path judgeReport_;
    const fs::path chosen_;
    SearchBudget budget_;
    std::vector<std::string> log_;
    std::vector<std::pair<Candidate, fs::path>> files_;
};

// An existing log gains a last line; a missing or unwritable one is left as it is.
void appendPublished(const JobContext& job, const fs::path& published) {
    // The error_code forms keep this from throwing: the image is already published, and a missing
    // log line must not fail the job.
    std::error_code error;
    const auto bytes = fs::file_size(published, error);
    if (error)
        return;
    const auto log = job.scratch() / "png-probes.tsv";
    if (!fs::exists(log, error))
        return;
    try {
        // The final argument asks for appending, which keeps the probe lines written earlier.
        writeContents(log,
                      "published\t" + published.filename().string() + "\t" + std::to_string(bytes) +
                          "\t" + decimals(job.secondsSinceStart(), 2) + "\n",
                      true);
    } catch (const SystemError&) {
        // Only a reader afterwards misses the line.
    }
}

}  // namespace

// Expects exactly three words. "colours 128 exact" gives 128 and exact; "colours 12x exact" gives
// no count, because parsing must reach the end of the word, but is still exact. Any other number
// of words gives an empty report.
PaletteToolReport paletteToolReport(std::string_view output) {
    std::istringstream words{std::string(output)};
    std::vector<std::string> pieces;
    for (std::string word; words >> word;)
        pieces.push_back(word);
    PaletteToolReport report;
    if (pieces.size() != 3)
        return report;
    int colours = 0;
    const auto& count = pieces[1];
    auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), colours);
    if (pieces[0] == "colours" && error == std::errc() && end == count.data() + count.size())
        report.colours = colours;
    report.exact = pieces[2] == "exact";
    return report;
}

PNGRoute encodePNG(const JobContext& job, const DecodedImage& original, const fs::path& to) {
    return encodePNG(job, original, to, SqueezeLimits::of(job));
}

PNGRoute encodePNG(const JobContext& job, const DecodedImage& original, const fs::path& to,
                   const SqueezeLimits& limits) {
    const auto lossless = job.scratch() / "png-lossless.png";
    const auto start = job.clock().now();
    // The squeeze works in place, so it gets a copy and the input remains available for comparison
    // and for the palette helper.
    fs::copy_file(job.input(), lossless, fs::copy_options::overwrite_existing);
    // Widening before the multiplication avoids overflow: 50,000 × 50,000 is 2,500,000,000, more
    // than a 32-bit int holds.
    const auto level = losslessSqueezeLevel(std::int64_t{original.width()} * original.height(), 4);
    squeezePNG(job, squeezeArguments(level, lossless), limits.deadline(job), limits);
    // This becomes the base for estimating what the palette probes will cost.
    const double losslessSeconds = job.clock().secondsSince(start);
    if (!alphaMatches(original, validatedImage(lossless, "public.png", original)))
        throw VeltrinError(FailureKind::internal,
                           "Lossless PNG optimization changed transparency.");
    // When the squeeze saved nothing, the input itself is the baseline, equal size included.
    const auto baseline = fileSize(lossless) < fileSize(job.input()) ? lossless : job.input();

    const auto alpha = alphaPlane(original.pixels, original.hasAlpha());
    const auto plan =
        PalettePlan::fromAlpha(alpha ? std::optional(std::span(*alpha)) : std::nullopt);
    // Transparency that rules out a palette ends the work here, before a judge is even looked up.
    if (!plan.opaque) {
        publish(baseline, to);
        return PNGRoute::lossless;
    }
    auto judge = pinnedJudge(job);
    if (!judge)
        return unjudgedPalette(job, original, plan.entries, baseline, to, limits);

    PaletteSearch search(job, original, *judge, losslessSeconds, limits);
    auto contender = search.run();
    auto route = PNGRoute::lossless;
    // The comparison is strict, so a palette copy of the same size loses to the lossless one.
    if (contender && fileSize(contender->first) < fileSize(baseline)) {
        publish(contender->first, to);
        route = contender->second;
    } else {
        publish(baseline, to);
    }
    // Comes after publishing because it reads the size of the published file.
    appendPublished(job, to);
    return route;
}

}  // namespace veltrin
