#pragma once

#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "Veltrin/base/HelperRuns.h"
#include "VeltrinCore/queue/WorkEstimate.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin {

// How much work an added file is, measured from its header by the sizing helper
// (VeltrinSizing) beside the worker, so the work estimate can turn it into expected seconds: an
// image's pixels, a PDF's pages, a video's duration, frame size and rate. The helper runs under
// the helpers' memory and processor ceilings, so a header that claims gigabytes ends the helper,
// never the application. A file that cannot be measured, and a helper that fails, is stopped
// by its limits or outlives its deadline, give nothing: the file's estimate stays as it was and
// its own run says what is wrong with it. Main thread only.
class WorkSizing : public QObject {
  public:
    static constexpr int running = 2;
    static constexpr std::chrono::milliseconds deadline{20'000};

    // `helper` is the VeltrinSizing program; a missing one measures nothing. The helper runs
    // through `runner`, its deadline on `clock`; both must outlive the sizing.
    explicit WorkSizing(std::filesystem::path helper,
                        ProcessRunner& runner = PosixProcessRunner::shared(),
                        const Clock& clock = systemClock(), QObject* parent = nullptr);

    // <root>/Helpers/VeltrinSizing beside the running application.
    static std::filesystem::path helperBesideApplication();

    // Measures `file`; `done` runs on the main thread with the size or nothing, unless
    // `receiver` is gone by then. Several files are measured in parallel.
    void size(const std::filesystem::path& file, QObject* receiver,
              std::function<void(std::optional<WorkEstimate::Size>)> done);

  private:
    HelperRuns runs_;
};

}  // namespace veltrin
