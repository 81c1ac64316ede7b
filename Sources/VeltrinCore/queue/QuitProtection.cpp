#include "VeltrinCore/queue/QuitProtection.h"

namespace veltrin {

QuitProtection QuitProtection::of(const std::vector<Job>& jobs) {
    QuitProtection protection;
    for (const auto& job : jobs) {
        if (job.hasWorkInFlight())
            ++protection.pendingJobs;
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
    const auto unsaved = protection.unsavedResults;
    if (pending >= 1)
        detail += "You have " + std::to_string(pending) + (pending == 1 ? " file" : " files") +
                  " still compressing. ";
    if (unsaved >= 1)
        detail += "You have " + std::to_string(unsaved) +
                  (protection.unsavedNotLighter > 0 ? "" : " smaller") +
                  (unsaved == 1 ? " copy" : " copies") + " ready to save. ";
    // Stopping files is said only while some are compressing.
    detail += pending > 0 ? "Quitting stops any file still compressing and discards all unsaved "
                            "copies. "
                          : "Quitting discards all unsaved copies. ";
    detail += "Your originals and saved copies stay untouched.";
    quitTitle = pending > 0 ? "Cancel Jobs, Discard & Quit" : "Discard Results & Quit";
    if (pending == 0 && unsaved >= 1)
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
