#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/base/Clock.h"

namespace veltrin {

// One program to run as a child process. It gets nothing of ours it is not given here: standard
// input reads /dev/null, no descriptor above standard error stays open, and its environment is
// exactly `environment`.
struct ChildProcess {
    std::filesystem::path program;       // run as given, never looked up in PATH
    std::vector<std::string> arguments;  // after the program's own path
    // Standard output: created with mode 0600, truncated unless `appendOutput`.
    std::filesystem::path output = "/dev/null";
    bool appendOutput = false;
    // Standard output kept in memory instead of `output` and handed back as
    // ProcessEnding::output, for a helper whose answer is its output; keep such answers small.
    bool captureOutput = false;
    // The most bytes of captured output read: a child whose output passes them is killed (when
    // it still runs) and its run ends tooMuchOutput, so one that writes without end costs no
    // more than this. None: all of it is read.
    std::optional<std::size_t> mostOutput;
    // Standard error, created with mode 0600 and appended to; none: it shares the output.
    std::optional<std::filesystem::path> errors;
    std::vector<std::string> environment;  // "NAME=value" entries; empty: no environment at all
    // In a process group of its own, so stopping it reaches whatever it starts. False keeps it
    // in ours, where whoever measures or stops our group reaches it too.
    bool ownGroup = true;
    // Killed when still running at this time.
    std::optional<Clock::TimePoint> deadline;
    // Killed, as at the deadline, once its processor time (user plus system, all its threads)
    // reaches this many seconds: a bound on its work that a busy machine does not shorten.
    std::optional<double> processorSeconds;
    // Killed by the kernel (SIGKILL) the moment the thread that starts it ends: the thread of a
    // run waits for the child, so a process killed while it waits leaves nothing behind (a
    // child started to be watched must be watched from a thread that outlives it). Asked for
    // before the program runs, so that a child stopped or slow from its first instruction ends
    // all the same; one whose starter ended before the ask ends at once, before its program.
    bool endsWithStarter = false;
};

// How a child ended.
struct ProcessEnding {
    enum class Kind {
        exited,     // on its own; `value` is its exit status 0...255
        signalled,  // by a signal nobody here sent; `value` is its number
        timedOut,   // killed by the runner at the deadline
        stopped,    // killed by the runner because the caller asked
        // Its captured output passed ChildProcess::mostOutput: killed by the runner when it still
        // ran; `output` holds the first mostOutput bytes.
        tooMuchOutput,
    };
    Kind kind;
    int value = 0;
    std::string output = {};  // standard output, when the child was asked to capture it

    bool succeeded() const { return kind == Kind::exited && value == 0; }
    // Ended by the runner, at the deadline or at the caller's request.
    bool killedByRunner() const { return kind == Kind::timedOut || kind == Kind::stopped; }
    bool operator==(const ProcessEnding&) const = default;
};

// A runner's own failure: the program could not be started (its output file could not be opened
// counts), or waiting for it failed. `code` is the errno value.
class ProcessError : public std::exception {
  public:
    enum class Kind { cannotStart, lostTrack };
    ProcessError(Kind kind, int code) : kind_(kind), code_(code) {}
    Kind kind() const noexcept { return kind_; }
    int code() const noexcept { return code_; }
    const char* what() const noexcept override {
        return kind_ == Kind::cannotStart ? "child process not started" : "child process lost";
    }

  private:
    Kind kind_;
    int code_;
};

// A child started by ProcessRunner::start that its starter watches and stops itself. Its
// signals go to its whole group when it has a group of its own (which may outlive the child),
// otherwise to the child alone and to nothing once it has been reaped. Destroying a child that
// has not ended kills and reaps it. `signal` may be called from any thread while another polls.
class RunningChild {
  public:
    enum class Signal {
        terminate,  // SIGTERM: asks it to end
        kill,       // SIGKILL
    };

    virtual ~RunningChild() = default;
    // Its process id, which is also its group's when it has a group of its own.
    virtual int id() const = 0;
    // How it ended, once it has and was reaped (exited or signalled); nothing while it runs.
    // Never blocks. Throws ProcessError(lostTrack) when it cannot be waited for.
    virtual std::optional<ProcessEnding> ended() = 0;
    virtual void signal(Signal signal) = 0;
};

// Starts child processes and waits for them. The platform's PosixProcessRunner is the real one;
// tests script a fake. Implementations are safe to use from several threads at once.
class ProcessRunner {
  public:
    // Asked about every 20 ms while the child runs; true kills it and the run ends `stopped`.
    using StopWhen = std::function<bool()>;

    virtual ~ProcessRunner() = default;

    // Runs `child` to its end; a kill is SIGKILL, sent to the child's group when it has its own.
    // Throws ProcessError.
    virtual ProcessEnding run(const ChildProcess& child, const StopWhen& stopWhen = {}) = 0;

    // Starts `child` and returns at once, for a caller that watches and stops it itself (the
    // worker's supervisor); its deadline and processor time are the caller's to keep and its
    // output is not captured. Throws ProcessError.
    virtual std::unique_ptr<RunningChild> start(const ChildProcess& child) = 0;

    // Replaces this process with `program`, run with `arguments` after its own path, in this
    // process's environment and with its descriptors (the application relaunching itself after
    // an update, a helper handing over to the encoder it stands in for). Returns only when that
    // fails, with errno telling why.
    virtual void replaceThisProcess(const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments) = 0;
};

}  // namespace veltrin
