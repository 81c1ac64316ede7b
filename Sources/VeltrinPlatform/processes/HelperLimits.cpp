#include "VeltrinPlatform/processes/HelperLimits.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace veltrin {

namespace {

constexpr rlim_t memoryCeiling = 2'000'000'000;

}  // namespace

void limitHelperProcess() {
    // Ended by SIGXCPU at its time, which tells why it ended; the hard limit a second on
    // ends it all the same should that signal be ignored.
    const rlimit processor{helperProcessorSeconds, helperProcessorSeconds + 1};
    const rlimit noFiles{0, 0};
#ifndef __SANITIZE_ADDRESS__
    const rlimit memory{memoryCeiling, memoryCeiling};
    setrlimit(RLIMIT_AS, &memory);
#endif
    setrlimit(RLIMIT_CPU, &processor);
    setrlimit(RLIMIT_FSIZE, &noFiles);
    // A write to a file then fails rather than ends the helper, so a helper whose output a
    // shell sends to a file still ends with its own status.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool endWithParent(pid_t parent) {
    // Asked first, then checked: a parent that ended before the ask is no longer this
    // process's parent, and its end was not seen.
    return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent;
}

}  // namespace veltrin
