#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "VeltrinCore/base/ProcessRunner.h"

namespace veltrin::testing {

// A started child that runs until its test ends it: through its control, or by a signal when it
// heeds signals. No process has its id. Safe from any thread.
class FakeRunningChild final : public RunningChild {
  public:
    // What the test keeps of the child, before and after the runner's caller lets it go.
    class Control {
      public:
        // Ends the child as `ending` says, unless it has ended already.
        void finish(ProcessEnding ending) {
            std::lock_guard guard(lock_);
            if (!ending_)
                ending_ = std::move(ending);
        }
        bool hasEnded() const {
            std::lock_guard guard(lock_);
            return ending_.has_value();
        }
        // How many times the child was sent `signal`.
        int received(Signal signal) const {
            std::lock_guard guard(lock_);
            const auto found = received_.find(signal);
            return found == received_.end() ? 0 : found->second;
        }

        // False: the child ignores every signal (stuck in the kernel).
        bool heedsSignals = true;
        // Called on every signal the child is sent, before it acts on it.
        std::function<void(Signal)> onSignal = [](Signal) {};

      private:
        friend class FakeRunningChild;
        mutable std::mutex lock_;
        std::optional<ProcessEnding> ending_;
        std::map<Signal, int> received_;
    };

    static constexpr int unusedID = 1 << 30;  // above any process id the kernel gives

    explicit FakeRunningChild(std::shared_ptr<Control> control) : control_(std::move(control)) {}

    int id() const override { return unusedID; }
    std::optional<ProcessEnding> ended() override {
        std::lock_guard guard(control_->lock_);
        return control_->ending_;
    }
    void signal(Signal signal) override {
        control_->onSignal(signal);
        {
            std::lock_guard guard(control_->lock_);
            ++control_->received_[signal];
        }
        if (control_->heedsSignals)
            control_->finish({ProcessEnding::Kind::signalled, signal == Signal::kill ? 9 : 15});
    }

  private:
    std::shared_ptr<Control> control_;
};

// A process runner that starts nothing: each run is recorded and answered by the test's script,
// which may also write the files the child would have written. A started child has already
// ended as the script says, unless the test gives a script of its own for starts. Safe from any
// thread.
class FakeProcessRunner final : public ProcessRunner {
  public:
    using Script = std::function<ProcessEnding(const ChildProcess&)>;
    using StartScript = std::function<std::unique_ptr<RunningChild>(const ChildProcess&)>;

    explicit FakeProcessRunner(Script script, StartScript starts = {})
        : script_(std::move(script)), starts_(std::move(starts)) {}

    ProcessEnding run(const ChildProcess& child, const StopWhen&) override {
        record(child);
        return script_(child);
    }

    std::unique_ptr<RunningChild> start(const ChildProcess& child) override {
        record(child);
        if (starts_)
            return starts_(child);
        auto control = std::make_shared<FakeRunningChild::Control>();
        control->finish(script_(child));
        return std::make_unique<FakeRunningChild>(control);
    }

    // Records the program and arguments asked for, and returns as a replacement that failed.
    void replaceThisProcess(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments) override {
        ChildProcess replacement;
        replacement.program = program;
        replacement.arguments = arguments;
        std::lock_guard guard(lock_);
        replacements_.push_back(std::move(replacement));
    }

    // Every child asked for so far, in order.
    std::vector<ChildProcess> children() const {
        std::lock_guard guard(lock_);
        return children_;
    }
    // Every replacement of this process asked for so far, in order.
    std::vector<ChildProcess> replacements() const {
        std::lock_guard guard(lock_);
        return replacements_;
    }

  private:
    void record(const ChildProcess& child) {
        std::lock_guard guard(lock_);
        children_.push_back(child);
    }

    Script script_;
    StartScript starts_;
    mutable std::mutex lock_;
    std::vector<ChildProcess> children_;
    std::vector<ChildProcess> replacements_;
};

}  // namespace veltrin::testing
