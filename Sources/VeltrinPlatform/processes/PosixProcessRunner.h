#pragma once

#include <sys/types.h>

#include <optional>

#include "VeltrinCore/base/ProcessRunner.h"

namespace veltrin {

// The one place that starts child processes: posix_spawn with an argument array (no shell),
// standard input from /dev/null, every descriptor above standard error closed in the child, the
// given environment only, and a process group of its own unless asked to stay in ours. A child
// that ends with its starter is forked and then runs its program, so that it asks for that in
// between. Safe to use from several threads at once.
class PosixProcessRunner final : public ProcessRunner {
  public:
    // `clock` tells when a deadline has passed; it must outlive the runner.
    explicit PosixProcessRunner(const Clock& clock);

    ProcessEnding run(const ChildProcess& child, const StopWhen& stopWhen = {}) override;
    std::unique_ptr<RunningChild> start(const ChildProcess& child) override;
    void replaceThisProcess(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments) override;

    // A shared runner on the system clock, living as long as the program.
    static PosixProcessRunner& shared();

    // Starts `child` with its standard input and standard error on pipes (its `errors` is not
    // used) and returns at once. The caller owns both returned descriptors, which are
    // close-on-exec, and must reap the child. Throws ProcessError.
    struct Piped {
        pid_t pid;
        int input;   // write end of the child's standard input
        int errors;  // read end of the child's standard error
    };
    static Piped startPiped(const ChildProcess& child);
    // The ending a raw wait status tells.
    static ProcessEnding endingOf(int status);

  private:
    const Clock& clock_;
};

}  // namespace veltrin
