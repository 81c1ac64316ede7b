#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "VeltrinCore/base/ProcessRunner.h"

namespace veltrin::testing {

// A process runner that starts nothing: each run is recorded and answered by the test's script,
// which may also write the files the child would have written. Safe from any thread.
class FakeProcessRunner final : public ProcessRunner {
  public:
    using Script = std::function<ProcessEnding(const ChildProcess&)>;

    explicit FakeProcessRunner(Script script) : script_(std::move(script)) {}

    ProcessEnding run(const ChildProcess& child, const StopWhen&) override {
        {
            std::lock_guard guard(lock_);
            children_.push_back(child);
        }
        return script_(child);
    }

    // Every child asked for so far, in order.
    std::vector<ChildProcess> children() const {
        std::lock_guard guard(lock_);
        return children_;
    }

  private:
    Script script_;
    mutable std::mutex lock_;
    std::vector<ChildProcess> children_;
};

}  // namespace veltrin::testing
