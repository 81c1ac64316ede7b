#include "VeltrinWorker/job/GroupWatcher.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "VeltrinPlatform/system/SystemMeasures.h"

namespace veltrin {

void startGroupWatcher(pid_t expectedParent) {
    std::thread([expectedParent] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (getppid() == expectedParent && groupResidentBytes(getpid()) <= watcherMemoryLimit) {
                continue;
            }
            kill(-getpid(), SIGKILL);
            _exit(1);
        }
    }).detach();
}

}  // namespace veltrin
