#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>

#include "VeltrinCore/base/UUID.h"

namespace veltrin {

// Calls the engine makes to an original's file system for one job (Save's checks of its
// folder, the copy's writing there), each run on a thread of its own while the main thread
// waits in an event loop of its own, so that a share that stops answering never freezes the
// window. A thread stuck in the kernel cannot be stopped: none is ever waited for once its wait
// was ended, and nothing is heard of it after `stop` or after this object is gone.
// Main thread only.
class AsideCalls : public QObject {
  public:
    explicit AsideCalls(QObject* parent = nullptr);
    ~AsideCalls() override;
    AsideCalls(const AsideCalls&) = delete;
    AsideCalls& operator=(const AsideCalls&) = delete;

    // Runs `work` for `job` on a thread of its own and waits until it ends (true) or `abandon`
    // ends the wait first (false). A job has one wait at a time: a second one answers false at
    // once without running its work. When abandoned, `late` is called here on the main thread
    // once the work has ended, unless `stop` came first.
    bool wait(const UUID& job, std::function<void()> work, std::function<void()> late);
    // Runs `work` on a thread of its own without waiting; `answered` is called here on the main
    // thread once it has ended, unless `stop` came first.
    void ask(std::function<void()> work, std::function<void()> answered);
    // Whether a wait for `job` is under way.
    bool waiting(const UUID& job) const { return calls_.count(job) > 0; }
    // Ends the wait for `job`, if one is under way.
    void abandon(const UUID& job);
    // Ends every wait; from now on nothing is heard of any work.
    void stop();

  private:
    struct Inbox;
    struct Call;

    void start(std::shared_ptr<Call> call, std::function<void()> work);
    // The work of `call` has ended: its wait ends, or its `late` is called once it was abandoned.
    void ended(Call& call);

    std::shared_ptr<Inbox> inbox_;
    std::map<UUID, std::shared_ptr<Call>> calls_;
};

}  // namespace veltrin
