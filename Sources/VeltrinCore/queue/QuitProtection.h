#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/domain/JobState.h"

namespace veltrin {

// What closing the main window does: hide it, or ask whether to quit.
enum class WindowCloseAction { hide, confirmQuit };

// What quitting now would lose: files still being worked on and copies not saved.
struct QuitProtection {
    int pendingJobs = 0;
    int unsavedResults = 0;

    // Counts queued and running states as pending and ready ones as unsaved.
    static QuitProtection of(const std::vector<JobState>& states);

    bool needsConfirmation() const { return pendingJobs > 0 || unsavedResults > 0; }
    WindowCloseAction closeAction() const {
        return needsConfirmation() ? WindowCloseAction::confirmQuit : WindowCloseAction::hide;
    }

    bool operator==(const QuitProtection&) const = default;
};

// The user's answer to the quit confirmation.
enum class QuitChoice { keepWorking, quit, saveAllAndQuit };

// The words of the quit confirmation. Saving all is offered only when nothing is still
// compressing.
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
