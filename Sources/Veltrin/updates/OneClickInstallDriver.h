#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Veltrin/updates/UserDriver.h"
#include "VeltrinCore/updates/HeldReply.h"
#include "VeltrinCore/updates/UpdateProgress.h"

namespace veltrin {

// The user driver the update controller gives the updater. It keeps the standard driver's
// windows for everything except three things: a found update installs at once, without a
// window, when the user clicked the update pill and relaunching is safe; a prepared install
// relaunches at once when that is safe; and download and extraction never show the standard
// windows but feed `progress`, which the footer's pill shows. Main thread only; no lock.
class OneClickInstallDriver : public UserDriver {
  public:
    // `standard` receives every operation this driver does not take over.
    OneClickInstallDriver(std::unique_ptr<UserDriver> standard,
                          std::function<bool()> safeToRelaunch);

    // Set by the pill's click; spent by the next found update, update in focus, dismissal, or
    // the end of a check that found nothing or failed.
    bool installsWhatItFinds = false;
    // None means the install was dismissed.
    std::function<void(std::optional<UpdateProgress::Event>)> progress = [](auto) {};

    bool holdsUnansweredReply() const { return held_ && !held_->isAnswered(); }

    void showReadyToInstallAndRelaunch(Reply reply) override;
    void showUserInitiatedUpdateCheck(std::function<void()> cancel) override;
    void showUpdateFound(const AppcastItem& item, FoundUpdateState state, Reply reply) override;
    void showUpdateInFocus() override;
    void showDownloadInitiated(std::function<void()> cancel) override;
    void showDownloadExpectedLength(std::uint64_t bytes) override;
    void showDownloadReceived(std::uint64_t bytes) override;
    void showExtractionStarted() override;
    void showExtractionProgress(double fraction) override;
    void showInstallingUpdate(bool applicationTerminated,
                              std::function<void()> retryTerminating) override;
    void dismissUpdateInstallation() override;
    void showUpdateNotFound(std::function<void()> acknowledge) override;
    void showUpdaterError(const std::string& sentence, std::function<void()> acknowledge) override;

  private:
    void installHeld();

    std::unique_ptr<UserDriver> standard_;
    std::function<bool()> safeToRelaunch_;
    std::shared_ptr<HeldReply<UpdateChoice>> held_;
};

}  // namespace veltrin
