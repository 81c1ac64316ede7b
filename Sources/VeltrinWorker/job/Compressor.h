#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/protocol/WorkerResult.h"
#include "VeltrinWorker/job/CompressorFlows.h"
#include "VeltrinWorker/job/DetailBudget.h"
#include "VeltrinWorker/job/RunState.h"
#include "VeltrinWorker/tools/ToolRunner.h"

namespace veltrin {

// The one job a worker process runs. Every flow of the worker is an operation of it and works
// only inside the request's scratch folder, on the private working copy. Copies of a job share
// its run state and detail budget.
class Compressor {
  public:
    using Clock = std::chrono::steady_clock;

    // `helpersFolder` is where the outside programs lie: beside the worker.
    explicit Compressor(WorkerRequest request, CompressorFlows flows = CompressorFlows::built(),
                        std::filesystem::path helpersFolder = {});

    // The job's outcome. Disk trouble during the job becomes the full-disk sentence; every
    // other failure is thrown as it is (a VeltrinError carries the sentence to show).
    WorkerResult run();

    // The search time budget in seconds, fixed once per process: VELTRIN_TIME_BUDGET may lower
    // it below 100, never raise it.
    static double timeBudget();

    const WorkerRequest& request() const { return request_; }
    Clock::time_point started() const { return started_; }
    std::filesystem::path scratch() const { return request_.scratch; }
    // The private working copy: "source-copy." + the input's extension.
    std::filesystem::path input() const;
    RunState& runState() const { return *runState_; }
    DetailBudget& detailBudget() const { return *detailBudget_; }
    const ToolRunner& tools() const { return tools_; }

    // Writes the progress file; a failed write is ignored.
    void reportProgress(double fraction) const;
    // Refuses a working copy that djpeg cannot decode within 8 s (or the time budget).
    void requireIntactJPEG() const;
    // The refusal for an image whose width and height cannot be read; always throws.
    [[noreturn]] void refuseUnreadableDimensions() const;

  private:
    WorkerResult make();
    WorkerResult finish(const FlowProduct& product, std::int64_t workingBytes,
                        bool conversionToJPEG) const;
    [[noreturn]] void rethrowWithDiskTrouble(std::exception_ptr error) const;

    WorkerRequest request_;
    Clock::time_point started_;
    std::shared_ptr<RunState> runState_;
    std::shared_ptr<DetailBudget> detailBudget_;
    CompressorFlows flows_;
    ToolRunner tools_;
};

}  // namespace veltrin
