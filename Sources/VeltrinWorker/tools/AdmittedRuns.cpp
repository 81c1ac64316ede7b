/*
 * Gives each run its own thread, lets the gate decide when it may work, and passes the first
 * failure on to the caller.
 */
#include "VeltrinWorker/tools/AdmittedRuns.h"

#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "VeltrinWorker/job/JobContext.h"

namespace veltrin {

void runAdmitted(WeightedGate& gate, std::vector<AdmittedRun> runs) {
    std::mutex lock;
    std::exception_ptr first;
    const int share = fairShare(gate.cores(), runs.size());
    {
        // This scope's end joins the threads, so `first` is read below only after the last
        // possible write, and the captured references outlive their users.
        std::vector<std::jthread> threads;
        threads.reserve(runs.size());
        for (auto& run : runs) {
            threads.emplace_back([&gate, &run, &lock, &first, share] {
                try {
                    // An optional, because the two kinds of entry are constructed differently; it
                    // lives until the work returns or throws, which holds the admission that long.
                    std::optional<WeightedGateEntry> entry;
                    if (run.alone)
                        entry.emplace(gate, WeightedGateEntry::Alone{});
                    else
                        entry.emplace(gate, run.bytes, run.threads > 0 ? run.threads : share);
                    run.work(entry->threads());
                } catch (...) {
                    std::lock_guard guard(lock);
                    if (!first)
                        first = std::current_exception();
                }
            });
        }
    }
    if (first)
        std::rethrow_exception(first);
}

std::unique_ptr<WeightedGate> judgeRunGate(const JobContext& job) {
    return std::make_unique<WeightedGate>(judgeRunBudget, job.cores());
}

}  // namespace veltrin
