#include "VeltrinWorker/job/GroupWatcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinPlatform/system/SystemMeasures.h"

namespace veltrin {

void startGroupWatcher(pid_t expectedParent, const std::filesystem::path& scratch,
                       std::uint64_t limit) {
    // Made now: the stop itself allocates nothing.
    const std::string marker = (scratch / ScratchLayout::memoryStopName).string();
    std::thread([expectedParent, marker, limit] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (getppid() != expectedParent)
                break;
            if (groupResidentBytes(getpid()) > limit) {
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
