#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/wording/WaitingCopies.h"

namespace veltrin {

// What closing the main window does: hide it, or ask whether to quit.
enum class WindowCloseAction { hide, confirmQuit };

// What quitting now would lose: files still being compressed (a worker is on them or they wait
// for one, for the job itself or one of its alternatives) and copies ready to save, the latter
// counted as the status line, the footer and the mascot count them. A job can count as still
// compressing and as holding a copy.
struct QuitProtection {
    int pendingJobs = 0;     // Job::hasWorkInFlight
    int unsavedResults = 0;  // Job::holdsCopyToSave
    // Of the copies ready to save, those no lighter than their originals (!Job::holdsLighterCopy).
    int unsavedNotLighter = 0;
    // Of the copies ready to save, those their originals keep from being saved now: quitting
    // loses them too, but saving all cannot save them.
    WaitingCopies waiting{};

    static QuitProtection of(const std::vector<Job>& jobs);

    bool needsConfirmation() const { return pendingJobs > 0 || unsavedResults > 0; }
    // The copies ready to save that a save may save now.
    int savableNow() const { return unsavedResults - waiting.total(); }
    WindowCloseAction closeAction() const {
        return needsConfirmation() ? WindowCloseAction::confirmQuit : WindowCloseAction::hide;
    }

    bool operator==(const QuitProtection&) const = default;
};

// The user's answer to the quit confirmation.
enum class QuitChoice { keepWorking, quit, saveAllAndQuit };

// The words of the quit confirmation: the copies ready to save are called smaller only when
// every one of them is, and those their originals keep from being saved now are told apart, with
// why. Stopping files is spoken of only while some are still compressing; saving all is offered
// only while none is and some copy can be saved now.
struct QuitPrompt {
    static constexpr int keepWorkingButton = 0;
    static constexpr int quitButton = 1;
    static constexpr int saveAllButton = 2;

    std::string title = "Quit Veltrin?";
    std::string detail;
    std::string keepWorkingTitle = "Keep Working";
    std::string quitTitle;
    std::optional<std::string> saveAllTitle;

    explicit QuitPrompt(const QuitProtection& protection);

    // The choice of the button at `index`, in the order the buttons are added; any index
    // without a button keeps working.
    QuitChoice choice(int index) const;

    bool operator==(const QuitPrompt&) const = default;
};

}  // namespace veltrin
