#pragma once

namespace veltrin {

// Whether a found update installs at once (the user clicked the update pill, a relaunch loses
// nothing now, and the found update still waits for its answer) or goes through the standard
// windows.
enum class PillInstallDecision { installNow, standard };

constexpr PillInstallDecision decidePillInstall(bool pillClicked, bool safeToRelaunch,
                                                bool holdsUnansweredUpdate) {
    return pillClicked && safeToRelaunch && holdsUnansweredUpdate ? PillInstallDecision::installNow
                                                                  : PillInstallDecision::standard;
}

}  // namespace veltrin
