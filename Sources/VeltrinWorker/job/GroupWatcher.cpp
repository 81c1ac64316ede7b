#include "VeltrinWorker/job/GroupWatcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinPlatform/system/SystemMeasures.h"

namespace veltrin {

namespace {

// A round that finds no memory to read /proc with, as when the opening of a movie holds the
// process at its memory ceiling for a moment, is passed over.
std::uint64_t measured(pid_t group) {
    try {
        return groupResidentBytes(group);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // namespace

void startGroupWatcher(pid_t expectedParent, const std::filesystem::path& scratch,
                       std::uint64_t limit) {
    // Made now: the stop itself allocates nothing.
    const std::string marker = (scratch / ScratchLayout::memoryStopName).string();
    std::thread([expectedParent, marker, limit] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (getppid() != expectedParent)
                break;
            if (measured(getpid()) > limit) {
                const int file = open(marker.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (file >= 0)
                    close(file);
                break;
            }
        }
        kill(-getpid(), SIGKILL);
        _exit(1);
    }).detach();
}

}  // namespace veltrin
