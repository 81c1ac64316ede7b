#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Veltrin/base/BackgroundWork.h"
#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/base/ProcessRunner.h"

namespace veltrin {

// Runs of one helper program beside the worker (the row pictures, the sizing of added files):
// a child process that puts itself under the helpers' ceilings, so a hostile file is only ever
// read there, never in the application's own process. At most `running` runs at once, each on
// a thread of its own through `runner`, the others waiting in order; each starts with an empty
// environment, no input and its errors discarded, and one that outlives the deadline on `clock`
// is killed. Destroying the runs, or the application quitting, stops those still going and
// starts no more. Main thread only.
class HelperRuns : public QObject {
  public:
    // The helper's standard output after it ended with status 0; nothing when it failed, was
    // killed or could not start.
    using Done = std::function<void(std::optional<QByteArray>)>;

    // `program` missing makes every run fail. `runner` and `clock` must outlive the runs.
    HelperRuns(std::filesystem::path program, int running, std::chrono::milliseconds deadline,
               ProcessRunner& runner, const Clock& clock, QObject* parent = nullptr);
    ~HelperRuns() override;

    // <root>/Helpers/<name> beside the running application.
    static std::filesystem::path besideApplication(const std::string& name);

    // Runs the helper with `arguments`, handed on byte for byte as the command line holds them
    // (a path keeps its own bytes, UTF-8 or not); `done` runs on the main thread once it has
    // ended, unless `receiver` is gone by then (a run whose receiver went before it started
    // never starts).
    void run(std::vector<std::string> arguments, QObject* receiver, Done done);

  private:
    struct Request {
        std::vector<std::string> arguments;
        QPointer<QObject> receiver;
        Done done;
    };
    void startNext();
    void start(Request request);

    std::filesystem::path program_;
    int running_;
    std::chrono::milliseconds deadline_;
    ProcessRunner& runner_;
    const Clock& clock_;
    std::deque<Request> waiting_;
    int active_ = 0;
    // Set when the runs are destroyed, so that children still running are stopped.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    BackgroundWork lane_;  // last: destroying it waits for the runs
};

}  // namespace veltrin
