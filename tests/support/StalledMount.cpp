/*
 * Runs the StallingFS program as a child process over a backing folder and steers it through flag
 * files: a stall is on while its file exists. The constructor spawns the server, then waits until
 * the mount appears or the child ends, and keeps the reason in `why_` when there is no mount. The
 * destructor removes the flags before it sends SIGTERM, so that no request is still held when the
 * server is told to end.
 */
#include "StalledMount.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include "Polled.h"

extern char** environ;

namespace veltrin::testing {

namespace fs = std::filesystem;

namespace {

// Only the file's presence counts, not its byte. Removing a flag that is not there is no error, so
// a stall may be lifted twice.
void setFlag(const fs::path& flag, bool on) {
    if (on)
        std::ofstream(flag).put('1');
    else
        fs::remove(flag);
}

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A mounted file system has a device number of its own, which differs from that of the folder
// around it.
bool isMountPoint(const fs::path& folder) {
    struct stat inner {};
    struct stat outer {};
    return stat(folder.c_str(), &inner) == 0 && stat(folder.parent_path().c_str(), &outer) == 0 &&
           inner.st_dev != outer.st_dev;
}

}  // namespace

StalledMount::StalledMount(const fs::path& folder)
    : backing_(folder / "backing"),
      mount_(folder / "mount"),
      lookFlag_(folder / "stall-looks"),
      readFlag_(folder / "stall-reads"),
      writeFlag_(folder / "stall-writes") {
    fs::create_directories(backing_);
    fs::create_directories(mount_);
    if (!fs::exists("/dev/fuse")) {
        why_ = "there is no /dev/fuse";
        return;
    }
    const std::string program = VELTRIN_TEST_STALLING_FS;
    const auto log = folder / "server.log";
    std::vector<std::string> arguments{program, backing_, mount_, lookFlag_, readFlag_, writeFlag_};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int failed = posix_spawn(&server_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        // Keeps unmount() from signalling a process that never started.
        server_ = -1;
        why_ = "StallingFS could not start";
        return;
    }
    // A server that cannot mount ends at once; one that can mounts within moments.
    int status = 0;
    // The mount check comes first, so a child that has mounted is not reaped here but left for
    // unmount().
    const bool ended = polled(
        [&] { return isMountPoint(mount_) || waitpid(server_, &status, WNOHANG) == server_; },
        std::chrono::seconds(30));
    mounted_ = isMountPoint(mount_);
    if (!mounted_) {
        why_ = "FUSE could not mount here: " + contents(log);
        // A child that ended by itself was reaped in the wait above; only one still running is
        // killed and collected.
        if (!ended) {
            kill(server_, SIGKILL);
            waitpid(server_, &status, 0);
        }
        server_ = -1;
    }
}

StalledMount::~StalledMount() {
    stallLooks(false);
    stallReads(false);
    stallWrites(false);
    unmount();
}

void StalledMount::stallLooks(bool stalls) {
    setFlag(lookFlag_, stalls);
}

void StalledMount::stallReads(bool stalls) {
    setFlag(readFlag_, stalls);
}

void StalledMount::stallWrites(bool stalls) {
    setFlag(writeFlag_, stalls);
}

void StalledMount::unmount() {
    if (server_ < 0)
        return;
    kill(server_, SIGTERM);
    int status = 0;
    waitpid(server_, &status, 0);
    // Unmounted by its program on SIGTERM; only a program that died leaves the mount behind.
    if (isMountPoint(mount_))
        umount2(mount_.c_str(), MNT_DETACH);
}

// `lifted_` is declared before `thread_`, so it is set up before the thread reads it. The thread
// holds `mount` by reference, so the mount must outlive this object.
StallRelease::StallRelease(StalledMount& mount, double seconds, Stalled stalled)
    : thread_([this, &mount, seconds, stalled] {
          const auto until = std::chrono::steady_clock::now() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
          while (!lifted_ && std::chrono::steady_clock::now() < until)
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
          // Said before the stall goes, so that nothing the lift frees can come before it.
          lifted_ = true;
          if (stalled == Stalled::reads)
              mount.stallReads(false);
          else if (stalled == Stalled::writes)
              mount.stallWrites(false);
          else
              mount.stallLooks(false);
      }) {}

// The thread removes the flag file, so after the join the stall is gone. A second call, such as
// the destructor's, finds nothing to join.
void StallRelease::lift() {
    lifted_ = true;
    if (thread_.joinable())
        thread_.join();
}

}  // namespace veltrin::testing
