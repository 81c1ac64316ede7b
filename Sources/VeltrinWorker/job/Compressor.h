#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/protocol/WorkerResult.h"
#include "VeltrinWorker/job/CompressorFlows.h"
#include "VeltrinWorker/job/JobContext.h"

namespace veltrin {

// The one job a worker process runs: the job core that checks the original, makes the working
// copy, dispatches to a flow and decides between publishing and keeping. Flows see only its
// context and work only inside the request's scratch folder, on the private working copy.
class Compressor : public JobContext {
  public:
    // Reads the worker's settings from the environment, once. `helpersFolder` is where the
    // outside programs lie: beside the worker when empty.
    explicit Compressor(WorkerRequest request, CompressorFlows flows = CompressorFlows::built(),
                        std::filesystem::path helpersFolder = {});

    // The job's outcome. Disk trouble during the job becomes the full-disk sentence; every
    // other failure is thrown as it is (a VeltrinError carries the sentence to show). A job
    // its time budget stopped (DecodeDeadline::Stopped) inside the image or conversion flow
    // keeps what that flow made of the working copy (imageProduct); stopped anywhere else, it
    // keeps the original with the time sentence. A kept original's result is marked as one
    // whose time ran out (timeRanOut) exactly when its sentence is one the run's time stop gave
    // (RunState::stoppedByTime). A result carries the digest of the original's content as the
    // job read it, when it read it whole.
    WorkerResult run();

  private:
    WorkerResult make();
    // The image or conversion flow's product; the working copy with the time sentence when
    // the job's decoding deadline stopped the flow.
    FlowProduct imageProduct();
    WorkerResult stoppedByTheDeadline() const;
    // The original kept with `message`, marked as a time-out when the run's time stop gave it.
    WorkerResult kept(const std::string& message, std::int64_t bytes,
                      std::optional<bool> grayscale) const;
    WorkerResult finish(const FlowProduct& product, std::int64_t workingBytes, bool mayGrow) const;
    [[noreturn]] void rethrowWithDiskTrouble(std::exception_ptr error) const;

    CompressorFlows flows_;
    // The original's size, once read.
    std::int64_t originalBytes_ = 0;
    // The SHA-256 of the original's content as the working copy took it, once taken.
    std::optional<std::string> sourceDigest_;
};

}  // namespace veltrin
