#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VeltrinCore/pdf/PDFImageRules.h"
#include "VeltrinCore/pdf/PDFSemanticGraph.h"
#include "VeltrinCore/pdf/ladder/LadderItem.h"
#include "VeltrinWorker/tools/WeightedGate.h"

namespace veltrin {

class JobContext;

// The in-place JPEG ladder of one PDF job: it re-encodes the document's JPEG image streams with
// cjpegli round by round, judges each smaller rung on the pages where the image is drawn with
// both pinned judges, and hands back a copy of the working copy in which exactly the declared
// streams are replaced, for the job to prove. One instance per job, made and run on the job's
// thread; its phases share it with the worker threads of `parallel`. Never changes the source
// or the working copy; its files live in the job's scratch folder.
class InPlaceLadder {
  public:
    using Item = LadderItem;
    using Encoded = LadderEncoded;
    using Judged = LadderJudged;

    // The encoder and the two pinned judges.
    struct Tools {
        std::filesystem::path cjpegli;
        std::filesystem::path butteraugli;
        std::filesystem::path ssimulacra2;
    };

    // "pdf-inplace.pdf", the image streams it replaces with their new digests, and the report.
    struct Outcome {
        std::filesystem::path file;
        PDFSemanticGraph::Replacements replacements;
        nlohmann::json report;
    };

    // cjpegli, then the pinned butteraugli_main, then the pinned ssimulacra2; nothing as soon as
    // one is missing (the ones after it are not looked up).
    static std::optional<Tools> tools(const JobContext& job);

    // `objects` is the working copy's object map and `pages` its page references in order;
    // both must outlive the ladder. The time limits and the scratch cap are read from the job's
    // settings, which may only lower them.
    InPlaceLadder(const JobContext& job, PDFImageRules::Rules rules, const nlohmann::json& objects,
                  std::vector<std::string> pages, Tools tools);
    InPlaceLadder(const InPlaceLadder&) = delete;
    InPlaceLadder& operator=(const InPlaceLadder&) = delete;

    // Runs the whole ladder once against `original`, the working copy; with `evidence` every
    // replaced image is judged again in the final document without stopping at its first
    // failing tile. Nothing when no image could be replaced; the report then says why.
    std::optional<Outcome> run(const std::filesystem::path& original, bool evidence);

    // Receives the share of the ladder done, 0…1, from the job's thread; does nothing unless set.
    std::function<void(double)> progress = [](double) {};

    const nlohmann::json& report() const { return report_; }

    // What the steps share.
    const JobContext& job() const { return job_; }
    const PDFImageRules::Rules& rules() const { return rules_; }
    const nlohmann::json& objects() const { return objects_; }
    const std::vector<std::string>& pages() const { return pages_; }
    const Tools& programs() const { return tools_; }
    double latestProbeStart() const { return latestProbeStart_; }
    double hardStop() const { return hardStop_; }
    // Seconds since the job started.
    double age() const;

    // Runs `body` for every index below `count` on worker threads and returns when all are
    // done; each iteration first enters the image gate with `weight` of its index. The first
    // exception an iteration throws is rethrown afterwards.
    void parallel(std::size_t count, const std::function<std::int64_t(std::size_t)>& weight,
                  const std::function<void(std::size_t)>& body);

    // The working copy's size, read once; 0 when it cannot be read.
    std::int64_t inputBytes();
    // The ladder's scratch ceiling, read once.
    std::int64_t scratchCap();
    // Whether `need` more bytes would pass the scratch ceiling, counting the working copy.
    bool wouldOverflow(std::int64_t need);
    void setDiskStopped();
    bool diskStopped();
    // The ladder's latest probe start or hard stop set aside an image it had not finished with.
    void setTimeStopped();
    bool stoppedByTime() const;
    // Counts an image set aside for `reason` under "notSearched" and "notSearchedBytes".
    void note(const std::string& reason, const PDFImageCandidate& candidate);

  private:
    using Pairs = std::vector<std::pair<Item*, Encoded>>;
    struct Round;

    void reportShare(const std::vector<Item>& items) const;
    bool round(std::vector<Item>& items, const std::filesystem::path& original, int number,
               double& judgedSeconds);
    void judgeTrial(const Pairs& picked, const std::filesystem::path& original,
                    const std::filesystem::path& trial);
    void noteRoundsCutShort(const std::vector<Item>& items);
    void recordRounds(const std::vector<Item>& items);
    std::optional<Outcome> finalWrite(std::vector<Item>& items, Pairs chosen,
                                      const std::filesystem::path& original, bool evidence,
                                      double started, double judgedSeconds);
    std::vector<std::string> finalFailures(const Pairs& chosen,
                                           const std::filesystem::path& original,
                                           const std::filesystem::path& out, bool evidence);
    void recordNothingReplaced(const std::vector<Item>& items);
    void removeItemFiles(const std::vector<Item>& items) const;

    const JobContext& job_;
    PDFImageRules::Rules rules_;
    const nlohmann::json& objects_;
    std::vector<std::string> pages_;
    Tools tools_;
    nlohmann::json report_ = nlohmann::json::object();
    double latestProbeStart_;
    double hardStop_;
    WeightedGate imageGate_;
    WeightedGate judgeGate_;   // handed to the judge of each trial
    mutable std::mutex lock_;  // guards the result lists parallel iterations fill
    std::optional<std::int64_t> scratchCap_;
    std::optional<std::int64_t> inputBytes_;
    bool diskStopped_ = false;                        // guarded by lock_
    bool timeStopped_ = false;                        // guarded by lock_
    std::map<std::string, std::int64_t> noted_;       // guarded by lock_
    std::map<std::string, std::int64_t> notedBytes_;  // guarded by lock_
    bool keep_ = false;
    std::vector<nlohmann::json> rounds_;
};

}  // namespace veltrin
