#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinPlatform/processes/PipedChild.h"

namespace veltrin {

// One run of the encoder: started with an empty environment, in our process group (whoever
// supervises the worker stops it with us), its standard output discarded, frames on its
// standard input and its standard error read for progress lines and the tail of its messages.
// The life signs are kept under one lock, so the feeding thread, the reader thread and a
// watchdog may use them at once, timed by `clock`, which must outlive the run. Destroying a run
// that was not waited for kills and reaps it.
class X264Child {
  public:
    // Throws ProcessError when the pipes cannot be made or the program cannot be started.
    X264Child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              const Clock& clock);

    int input() const { return process_.input(); }
    void closeInput() { process_.closeInput(); }
    // Bytes reached the encoder.
    void noteWrite();
    // A whole first frame record reached the encoder.
    void noteFirstFrame();
    // Seconds since the last sign of life, and whether a first frame was fed.
    double idleSeconds() const;
    bool firstFrameFed() const;
    // The latest `count` lines that were not progress lines, oldest first.
    std::vector<std::string> tail(std::size_t count) const;

    // The path of a libx264 that the encoder has mapped and that is not the file at `pinned`
    // (same device and inode); nothing when every libx264 it maps is that file, or it maps none
    // (yet: the loader maps it before the encoder reads its first byte of input). Before wait().
    std::optional<std::string> foreignLibrary(const std::filesystem::path& pinned) const;
    // Kills the encoder. Any thread.
    void kill();
    // Marks the run stalled and kills the encoder (SIGCONT first, so a stopped one dies too).
    // Any thread.
    void killStalled();
    bool stalled() const { return stalled_; }
    // Reaps the encoder; see PipedChild::wait. Once.
    PipedChild::Ending wait() { return process_.wait(); }

  private:
    void take(std::string_view line);

    const Clock& clock_;
    mutable std::mutex lock_;
    Clock::TimePoint lastProgress_;
    bool firstFrameFed_ = false;
    std::deque<std::string> tail_;
    std::atomic<bool> stalled_ = false;
    // Last, so that it goes (and its reader thread with it) before the state it reports into.
    PipedChild process_;
};

}  // namespace veltrin
