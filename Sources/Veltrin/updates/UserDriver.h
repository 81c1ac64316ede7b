#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Veltrin/updates/Appcast.h"

namespace veltrin {

// The user's answer to a found update or to a prepared install.
enum class UpdateChoice { install, later };

// How a found update came to be shown.
struct FoundUpdateState {
    bool userInitiated = false;
};

// What the updater shows the user, one operation per step of an update session. The updater
// calls these on the main thread; replies and callbacks are also called on the main thread,
// each at most once.
class UserDriver {
  public:
    using Reply = std::function<void(UpdateChoice)>;

    virtual ~UserDriver() = default;

    virtual void showReadyToInstallAndRelaunch(Reply reply) = 0;
    virtual void showUserInitiatedUpdateCheck(std::function<void()> cancel) = 0;
    virtual void showUpdateFound(const AppcastItem& item, FoundUpdateState state, Reply reply) = 0;
    virtual void showUpdateInFocus() = 0;
    virtual void showDownloadInitiated(std::function<void()> cancel) = 0;
    virtual void showDownloadExpectedLength(std::uint64_t bytes) = 0;
    virtual void showDownloadReceived(std::uint64_t bytes) = 0;
    virtual void showExtractionStarted() = 0;
    virtual void showExtractionProgress(double fraction) = 0;
    virtual void showInstallingUpdate(bool applicationTerminated,
                                      std::function<void()> retryTerminating) = 0;
    virtual void dismissUpdateInstallation() = 0;
    virtual void showUpdateNotFound(std::function<void()> acknowledge) = 0;
    virtual void showUpdaterError(const std::string& sentence,
                                  std::function<void()> acknowledge) = 0;
};

}  // namespace veltrin
