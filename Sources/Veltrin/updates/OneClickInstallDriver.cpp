/*
 * Sits between the updater and the standard windows and decides for each step whether to answer at
 * once, feed the pill or pass the step on. A pill click sets installsWhatItFinds; the next found
 * update takes that flag and, when relaunching is safe, is answered without a window. The
 * updater's reply is kept in held_, shared with the standard window, so that either the window or
 * a later pill click can answer it. Dismissal clears the flag, the held reply and the pill
 * together.
 */
#include "Veltrin/updates/OneClickInstallDriver.h"

#include <utility>

#include "VeltrinCore/updates/PillInstallDecision.h"

namespace veltrin {

using Event = UpdateProgress::Event;

OneClickInstallDriver::OneClickInstallDriver(std::unique_ptr<UserDriver> standard,
                                             std::function<bool()> safeToRelaunch)
    : standard_(std::move(standard)), safeToRelaunch_(std::move(safeToRelaunch)) {}

// Callers must make sure held_ is set. The pill is told first, so it already shows a download when
// the answer sets the updater going.
void OneClickInstallDriver::installHeld() {
    progress(Event::downloadStarted());
    held_->answer(UpdateChoice::install);
}

void OneClickInstallDriver::showReadyToInstallAndRelaunch(Reply reply) {
    if (safeToRelaunch_())
        reply(UpdateChoice::install);
    else
        standard_->showReadyToInstallAndRelaunch(std::move(reply));
}

void OneClickInstallDriver::showUserInitiatedUpdateCheck(std::function<void()> cancel) {
    // The flag is only read here, not spent: the pill's check runs without a window and still
    // needs it when the update is found.
    if (!installsWhatItFinds)
        standard_->showUserInitiatedUpdateCheck(std::move(cancel));
}

void OneClickInstallDriver::showUpdateFound(const AppcastItem& item, FoundUpdateState state,
                                            Reply reply) {
    held_ = std::make_shared<HeldReply<UpdateChoice>>(std::move(reply));
    // Taken before the safety test, so the click is spent even when relaunching is unsafe and the
    // window is shown instead.
    const bool clicked = std::exchange(installsWhatItFinds, false);
    if (clicked && safeToRelaunch_()) {
        installHeld();
        return;
    }
    // The first answer wins, whoever gives it.
    standard_->showUpdateFound(item, state,
                               [held = held_](UpdateChoice choice) { held->answer(choice); });
}

// Reached when an update is already on offer. The click is spent here too, and an unanswered reply
// from showUpdateFound can still be answered without a window.
void OneClickInstallDriver::showUpdateInFocus() {
    const bool clicked = std::exchange(installsWhatItFinds, false);
    const bool safe = safeToRelaunch_();
    if (decidePillInstall(clicked, safe, holdsUnansweredReply()) == PillInstallDecision::installNow)
        installHeld();
    else
        standard_->showUpdateInFocus();
}

// After installHeld this repeats the event already sent; after an answer given in the standard
// window it is the pill's first sign of the download.
void OneClickInstallDriver::showDownloadInitiated(std::function<void()>) {
    progress(Event::downloadStarted());
}

void OneClickInstallDriver::showDownloadExpectedLength(std::uint64_t bytes) {
    progress(Event::expectedLength(bytes));
}

void OneClickInstallDriver::showDownloadReceived(std::uint64_t bytes) {
    progress(Event::received(bytes));
}

void OneClickInstallDriver::showExtractionStarted() {
    progress(Event::extracting(0));
}

void OneClickInstallDriver::showExtractionProgress(double fraction) {
    progress(Event::extracting(fraction));
}

void OneClickInstallDriver::showInstallingUpdate(bool applicationTerminated,
                                                 std::function<void()> retryTerminating) {
    // The one step shown in both places: the standard window and the pill.
    standard_->showInstallingUpdate(applicationTerminated, std::move(retryTerminating));
    progress(Event::installing());
}

void OneClickInstallDriver::dismissUpdateInstallation() {
    installsWhatItFinds = false;
    // Drops only this driver's share; a standard window that is still open keeps the reply alive
    // through its own copy.
    held_.reset();
    progress(std::nullopt);
    standard_->dismissUpdateInstallation();
}

// A check that ends without an update spends the pill's click, so a later check asks first.
void OneClickInstallDriver::showUpdateNotFound(std::function<void()> acknowledge) {
    installsWhatItFinds = false;
    standard_->showUpdateNotFound(std::move(acknowledge));
}

void OneClickInstallDriver::showUpdaterError(const std::string& sentence,
                                             std::function<void()> acknowledge) {
    installsWhatItFinds = false;
    standard_->showUpdaterError(sentence, std::move(acknowledge));
}

}  // namespace veltrin
