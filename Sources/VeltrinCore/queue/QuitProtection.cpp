#include "VeltrinCore/queue/QuitProtection.h"

namespace veltrin {

QuitProtection QuitProtection::of(const std::vector<Job>& jobs) {
    QuitProtection protection;
    for (const auto& job : jobs) {
        if (job.isCompressing())
            ++protection.pendingJobs;
        else if (job.isWaiting())
            ++protection.waitingJobs;
        if (job.holdsCopyToSave()) {
            ++protection.unsavedResults;
            if (!job.holdsLighterCopy())
                ++protection.unsavedNotLighter;
        }
    }
    return protection;
}

QuitPrompt::QuitPrompt(const QuitProtection& protection) {
    const auto pending = protection.pendingJobs;
    const auto waiting = protection.waitingJobs;
    const auto unsaved = protection.unsavedResults;
    if (pending >= 1)
        detail += "You have " + std::to_string(pending) + (pending == 1 ? " file" : " files") +
                  " still compressing. ";
    if (waiting >= 1)
        detail += "You have " + std::to_string(waiting) +
                  (waiting == 1 ? " file waiting its turn. " : " files waiting their turn. ");
    if (unsaved >= 1)
        detail += "You have " + std::to_string(unsaved) +
                  (protection.unsavedNotLighter > 0 ? "" : " smaller") +
                  (unsaved == 1 ? " copy" : " copies") + " ready to save. ";
    detail +=
        "Quitting stops any file still compressing and discards all unsaved copies. Your "
        "originals and saved copies stay untouched.";
    quitTitle = protection.hasWork() ? "Cancel Jobs, Discard & Quit" : "Discard Results & Quit";
    if (!protection.hasWork() && unsaved >= 1)
        saveAllTitle = "Save All & Quit";
}

QuitChoice QuitPrompt::choice(int index) const {
    if (index == quitButton)
        return QuitChoice::quit;
    if (index == saveAllButton && saveAllTitle)
        return QuitChoice::saveAllAndQuit;
    return QuitChoice::keepWorking;
}

}  // namespace veltrin
