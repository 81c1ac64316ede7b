#pragma once

namespace veltrin::ProcessEnd {

// How the application ends while a thread of its may be stuck in a file system that stopped
// answering (a network share whose server went away). Such a thread can be neither stopped nor
// joined, and the kernel keeps the whole process, with every descriptor it holds, until its call
// returns: the window system's connection, the session bus and its names, the single-instance
// socket a later launch hands its files to, the pipe a parent reads the output from.

// Counts, while it lives, a call to the file system under way on a thread of its own. Any thread.
class Call {
  public:
    Call();
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
};

// Whether any such call is under way now. Any thread.
bool stranded();

// Ends the process with `status` now: the standard streams flushed, every descriptor closed, so
// that all of them are let go at once whatever thread is still stuck, and no destructor or exit
// handler run (they could wait on that thread). The process itself stays a zombie until the
// stuck call returns, which no program can shorten. Main thread, once its own teardown is done.
[[noreturn]] void now(int status);

}  // namespace veltrin::ProcessEnd
