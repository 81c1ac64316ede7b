#pragma once

#include <sys/types.h>

#include <functional>
#include <future>
#include <string_view>
#include <thread>

#include "VeltrinCore/base/ProcessRunner.h"

namespace veltrin {

// A child process fed through a pipe on its standard input whose standard error a reader
// thread of ours cuts into lines. Signals go through a pidfd, so a signal sent late can never
// reach a process that took over the child's id after it was reaped. Destroying a child that
// was not waited for kills and reaps it, so no child and no descriptor outlive this object.
class PipedChild {
  public:
    // Called on the reader thread for every non-empty line of standard error; a carriage return
    // ends a line like a line feed (an encoder redrawing its status), bytes that are not UTF-8
    // are passed on as they are.
    using OnLine = std::function<void(std::string_view line)>;

    struct Ending {
        int status;         // exit code 0...255, or 128 + the signal that ended it
        double cpuSeconds;  // user plus system time of the child
    };

    // Starts the child (see PosixProcessRunner::startPiped). Throws ProcessError.
    PipedChild(const ChildProcess& child, OnLine onLine);
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    // The write end of the child's standard input; −1 once closed.
    int input() const { return input_; }
    // Closes standard input, so the child sees the end of its stream; idempotent.
    void closeInput();
    // The child's process id: its own until wait() reaps it, so /proc/<pid> is the child's
    // (or, once it exited, its zombie's) until then.
    pid_t pid() const { return pid_; }
    // Sends `signal` to the child, or to nothing once it has been reaped. Any thread.
    void signal(int signal) const;
    // Reaps the child, then gives the reader up to 5 s to see the end of standard error (a
    // grandchild may hold it open) before it is stopped; either way the reader is joined and the
    // pipe closed before this returns. Once, from the thread that owns this object.
    Ending wait();

  private:
    // Kills and reaps a child that cannot be watched, closes everything, throws ProcessError.
    [[noreturn]] void abandon(int error);
    void read(OnLine onLine);
    void stopReader();

    pid_t pid_;
    int input_;
    int errors_;
    int pidfd_;
    int stopReading_;  // eventfd that tells the reader to give up
    bool reaped_ = false;
    std::promise<void> readerDone_;
    std::thread reader_;
};

}  // namespace veltrin
