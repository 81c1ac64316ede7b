#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinWorker/tools/JudgeMemo.h"

namespace veltrin {

// What every flow of one job shares. The two flags only ever turn true, from whichever thread
// runs the tool or the search, so concurrent stores cannot conflict; the judges' memo and the
// time sentences take their own lock. What only the JPEG steps share is their flow's own
// (JPEGFlowState).
class RunState {
  public:
    // A tool failed while the scratch volume was nearly full.
    std::atomic<bool> diskFilled = false;
    // The job's own time budget stopped one of its steps. A kept original whose flow gives no
    // sentence of its own then says its time ran out.
    std::atomic<bool> searchStopped = false;
    // The judges' reports so far, so that no pair of images is judged twice.
    JudgeMemo judgeReports;

    // The one way a step words that the job's own time budget stopped it: marks the run
    // (searchStopped) and gives `sentence`, the step's own wording of it or the common one,
    // remembered as this run's. Any thread.
    std::string stoppedByTime(std::string sentence = std::string(SearchBudget::ranOutOfTime));
    // Whether `message` is a sentence stoppedByTime() gave in this run: the one test by which a
    // kept original's result is marked as one whose time ran out (WorkerResult::timeRanOut),
    // so that neither the sentence nor the mark is ever written without the other.
    bool saidStoppedByTime(std::string_view message) const;

  private:
    mutable std::mutex lock_;
    std::set<std::string, std::less<>> timeSentences_;  // guarded by lock_
};

}  // namespace veltrin
