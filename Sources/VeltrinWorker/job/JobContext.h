#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/base/ProcessRunner.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/system/SystemClock.h"
#include "VeltrinWorker/job/DetailBudget.h"
#include "VeltrinWorker/job/RunState.h"
#include "VeltrinWorker/job/WorkerSettings.h"
#include "VeltrinWorker/tools/ToolRunner.h"

namespace veltrin {

// What a flow of the worker works with: the request and its scratch folder, the private working
// copy, the outside tools and the process runner that starts them, the clock, the time and detail
// budgets and the settings read once at the start. Copies share the run state and the detail
// budget; the clock and the runner must outlive every copy.
class JobContext {
  public:
    // `helpersFolder` is where the outside programs lie: beside the worker when empty.
    JobContext(WorkerRequest request, WorkerSettings settings, std::filesystem::path helpersFolder,
               const Clock& clock = systemClock(),
               ProcessRunner& processRunner = PosixProcessRunner::shared());

    const WorkerRequest& request() const { return request_; }
    const WorkerSettings& settings() const { return settings_; }
    const Clock& clock() const { return clock_; }
    Clock::TimePoint started() const { return started_; }
    // Seconds since the job started: the one way the flows count the time they have used.
    double secondsSinceStart() const { return clock_.secondsSince(started_); }
    // The search time budget in seconds.
    double timeBudget() const { return timeBudget_; }
    // When the time budget, less `heldBack` seconds, runs out.
    Clock::TimePoint budgetEnd(double heldBack = 0) const;
    std::filesystem::path scratch() const { return request_.scratch; }
    // The private working copy: "source-copy." + the input's extension.
    std::filesystem::path input() const;
    // The first `count` bytes of the working copy, fewer when it is shorter. Throws SystemError
    // when it cannot be read.
    std::string inputHead(std::size_t count) const;
    RunState& runState() const { return *runState_; }
    DetailBudget& detailBudget() const { return *detailBudget_; }
    const ToolRunner& tools() const { return tools_; }
    // The cores the job may keep busy: the processors it may run on, lowered by VELTRIN_CORES.
    // The threads of the tools it runs at once add up to no more.
    int cores() const { return cores_; }

    // Writes the progress file; a failed write is ignored.
    void reportProgress(double fraction) const;
    // Refuses a working copy that djpeg cannot decode within 8 s (or the time budget). The
    // decode goes to `pixels` as `djpeg -rgb` writes it, and the embedded profile to `profile`
    // when given (an empty file when there is none), so that later steps need not decode again.
    void requireIntactJPEG(const std::filesystem::path& pixels = "/dev/null",
                           const std::optional<std::filesystem::path>& profile = {}) const;
    // The refusal for an image whose width and height cannot be read; always throws.
    [[noreturn]] void refuseUnreadableDimensions() const;

  private:
    WorkerRequest request_;
    WorkerSettings settings_;
    const Clock& clock_;
    Clock::TimePoint started_;
    double timeBudget_;
    std::shared_ptr<RunState> runState_;
    std::shared_ptr<DetailBudget> detailBudget_;
    ToolRunner tools_;
    int cores_;
};

}  // namespace veltrin
