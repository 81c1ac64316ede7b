/*
 * Counts what quitting would lose and builds the confirmation from those counts. `of` gathers them
 * in one pass over the jobs, the QuitPrompt constructor turns them into text and button titles,
 * and choice maps a button's index back to an answer.
 */
#include "VeltrinCore/queue/QuitProtection.h"

namespace veltrin {

QuitProtection QuitProtection::of(const std::vector<Job>& jobs) {
    QuitProtection protection;
    for (const auto& job : jobs) {
        if (job.hasWorkInFlight())
            ++protection.pendingJobs;
        // Lightness and waiting are counted only for jobs that hold a copy, which lets savableNow
        // subtract the waiting ones from unsavedResults.
        if (job.holdsCopyToSave()) {
            ++protection.unsavedResults;
            if (!job.holdsLighterCopy())
                ++protection.unsavedNotLighter;
            protection.waiting.count(job);
        }
    }
    return protection;
}

QuitPrompt::QuitPrompt(const QuitProtection& protection) {
    const auto pending = protection.pendingJobs;
    const auto savable = protection.savableNow();
    const bool smaller = protection.unsavedNotLighter == 0;
    // With 2 pending, 3 unsaved, all lighter, and 1 of them waiting, the text opens "You have 2
    // files still compressing. You have 2 smaller copies ready to save."
    if (pending >= 1)
        detail += "You have " + std::to_string(pending) + (pending == 1 ? " file" : " files") +
                  " still compressing. ";
    if (savable >= 1)
        detail += "You have " + std::to_string(savable) + (smaller ? " smaller" : "") +
                  (savable == 1 ? " copy" : " copies") + " ready to save. ";
    detail += protection.waiting.question(smaller);
    // Stopping files is said only while some are compressing.
    detail += pending > 0 ? "Quitting stops any file still compressing and discards all unsaved "
                            "copies. "
                          : "Quitting discards all unsaved copies. ";
    detail += "Your originals and saved copies stay untouched.";
    quitTitle = pending > 0 ? "Cancel Jobs, Discard & Quit" : "Discard Results & Quit";
    // A save that can save nothing would only keep the application open.
    if (pending == 0 && savable >= 1)
        saveAllTitle = "Save All & Quit";
}

QuitChoice QuitPrompt::choice(int index) const {
    if (index == quitButton)
        return QuitChoice::quit;
    // The title doubles as the sign that the button exists; without it this index falls through to
    // keepWorking.
    if (index == saveAllButton && saveAllTitle)
        return QuitChoice::saveAllAndQuit;
    return QuitChoice::keepWorking;
}

}  // namespace veltrin
