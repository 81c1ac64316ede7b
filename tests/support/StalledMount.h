#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace veltrin::testing {

// A file system that stops answering when a test says so, as a network share whose server went
// away: the StallingFS program mounted in a folder of the test's, showing the files of
// `backing()` at `mount()`. While `stallLooks` is on, every look-up and attribute request
// there (stat, lstat, open) waits; while `stallReads` is on, every read does; while
// `stallWrites` is on, every access check, creation, write, rename, link and removal does. Files
// are put and changed in `backing()`, which never waits.
class StalledMount {
  public:
    // Mounts it in `folder` (made if missing); `mounted()` says whether that worked, and `why()`
    // why not.
    explicit StalledMount(const std::filesystem::path& folder);
    // Lifts every stall, ends the program and unmounts.
    ~StalledMount();
    StalledMount(const StalledMount&) = delete;
    StalledMount& operator=(const StalledMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& backing() const { return backing_; }
    const std::filesystem::path& mount() const { return mount_; }
    void stallLooks(bool stalls);
    void stallReads(bool stalls);
    void stallWrites(bool stalls);

  private:
    void unmount();

    std::filesystem::path backing_;
    std::filesystem::path mount_;
    std::filesystem::path lookFlag_;
    std::filesystem::path readFlag_;
    std::filesystem::path writeFlag_;
    pid_t server_ = -1;
    bool mounted_ = false;
    std::string why_;
};

// Skips the calling test where FUSE cannot mount `share` here, saying why.
#define VELTRIN_SKIP_UNLESS_MOUNTED(share)                                                       \
    if (!(share).mounted())                                                                      \
    GTEST_SKIP() << "FUSE cannot mount a file system here, so a stalling share cannot be made: " \
                 << (share).why()

enum class Stalled { looks, reads, writes };

// Lifts a stall of `mount` from a thread of its own after `seconds`, so that a main thread stuck
// behind it (the fault the tests using it catch) is freed and the test fails instead of hanging.
class StallRelease {
  public:
    StallRelease(StalledMount& mount, double seconds, Stalled stalled = Stalled::looks);
    // Lifts the stall now, if it was not lifted yet.
    ~StallRelease() { lift(); }
    StallRelease(const StallRelease&) = delete;
    StallRelease& operator=(const StallRelease&) = delete;

    // Whether the stall is lifted, or is being lifted.
    bool lifted() const { return lifted_; }
    void lift();

  private:
    std::atomic<bool> lifted_ = false;
    std::thread thread_;
};

}  // namespace veltrin::testing
