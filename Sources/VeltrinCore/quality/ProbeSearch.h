#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/quality/QualityRange.h"

namespace veltrin {

// One trial encode at one quality setting, with its per-window scores.
template <typename Score>
struct Probe {
    int quality;
    std::optional<std::vector<Score>> score;  // absent when nothing was measured
    std::int64_t bytes;
    std::optional<std::filesystem::path> file;  // absent when the probe keeps no file
    bool operator==(const Probe&) const = default;
};

// Finds the lowest quality whose encoded copy passes a perceptual test, by a binary search over
// a closed range with a memo of every probe made, an optional first guess, and a time ledger
// that refuses a probe the time budget cannot afford. It chooses the lightest passing probe and
// deletes the files of all others. `Score` is the scoring of one judged window (SSIM's score).
//
// One instance serves one search on one thread: the owner calls search() once, then reads
// stopped(). The functions are called synchronously in the order the search needs them.
template <typename Score>
class ProbeSearch {
  public:
    using Scores = std::optional<std::vector<Score>>;
    // Whether a probe's scores pass.
    using Meets = std::function<bool(const Scores&)>;
    // Whether a further probe of the given estimated cost (seconds) fits the time left.
    using Fits = std::function<bool(double demand)>;
    // Encodes and scores one quality; may throw.
    using Encode = std::function<Probe<Score>(int quality)>;
    // A monotonic clock in seconds, by which probes are timed.
    using Clock = std::function<double()>;
    // Deletes a probe's file; must not throw (a file that cannot be deleted is left).
    using Remove = std::function<void(const std::filesystem::path&)>;

    struct Result {
        std::optional<Probe<Score>> chosen;
        double slowest;  // seconds of the slowest probe of this search
    };

    ProbeSearch(Meets meets, Fits fits, SearchBudget::Reserve reserve, Encode encode, Clock now,
                Remove remove)
        : meets_(std::move(meets)),
          fits_(std::move(fits)),
          reserve_(std::move(reserve)),
          encode_(std::move(encode)),
          now_(std::move(now)),
          remove_(std::move(remove)) {}

    // Searches the range, first probing `start` when given (it is not clamped to the range): a
    // passing start is chosen without probing below it; a failing one continues above it. When
    // an encode throws, every probe file is deleted and the failure propagates. At most the
    // chosen probe's file is left on disk.
    Result search(QualityRange range, std::optional<int> start) {
        try {
            if (!start) {
                searchLowest(range);
            } else {
                searchLowest({*start, *start});
                if (!meets_(scoreAt(*start))) {
                    if (*start >= range.upper || !byQuality_.contains(*start)) {
                        removeFiles(std::nullopt);
                        return {std::nullopt, budget_.slowest()};
                    }
                    searchLowest({*start + 1, range.upper});
                }
            }
        } catch (...) {
            removeFiles(std::nullopt);
            throw;
        }
        auto chosen = lightestPassing();
        removeFiles(chosen ? chosen->file : std::nullopt);
        return {chosen, budget_.slowest()};
    }

    // Binary search for the lowest passing quality in the range; a probe the budget refuses
    // stops it (and the whole search) without failure.
    void searchLowest(QualityRange range) {
        int low = range.lower;
        int high = range.upper;
        while (low <= high) {
            int mid = (low + high) / 2;
            if (!byQuality_.contains(mid)) {
                if (!fits_(budget_.demand())) {
                    stopped_ = true;
                    return;
                }
                measure(mid);
            }
            if (meets_(scoreAt(mid)))
                high = mid - 1;
            else
                low = mid + 1;
        }
    }

    // Deletes the file of every probe except `keep`.
    void removeFiles(const std::optional<std::filesystem::path>& keep) const {
        for (const auto& [quality, probe] : byQuality_) {
            if (probe.file && !(keep && *keep == *probe.file))
                remove_(*probe.file);
        }
    }

    const SearchBudget& budget() const { return budget_; }
    const std::vector<int>& encoded() const { return encoded_; }
    bool stopped() const { return stopped_; }

  private:
    void measure(int quality) {
        double began = now_();
        auto probe = encode_(quality);
        byQuality_.insert_or_assign(quality, std::move(probe));
        encoded_.push_back(quality);
        budget_.record(now_() - began, reserve_);
    }

    Scores scoreAt(int quality) const {
        auto probe = byQuality_.find(quality);
        return probe == byQuality_.end() ? Scores() : probe->second.score;
    }

    std::optional<Probe<Score>> lightestPassing() const {
        std::optional<Probe<Score>> chosen;
        for (const auto& [quality, probe] : byQuality_) {
            if (!meets_(probe.score))
                continue;
            if (!chosen || SearchBudget::isSmallerCandidate({probe.bytes, probe.quality},
                                                            {chosen->bytes, chosen->quality}))
                chosen = probe;
        }
        return chosen;
    }

    std::map<int, Probe<Score>> byQuality_;
    SearchBudget budget_;
    std::vector<int> encoded_;
    bool stopped_ = false;
    Meets meets_;
    Fits fits_;
    SearchBudget::Reserve reserve_;
    Encode encode_;
    Clock now_;
    Remove remove_;
};

}  // namespace veltrin
