#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Veltrin/updates/OneClickInstallDriver.h"
#include "Veltrin/updates/Updater.h"
#include "VeltrinCore/base/ProcessRunner.h"
#include "VeltrinCore/updates/UpdateActivity.h"
#include "VeltrinCore/updates/UpdateProgress.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"

class QTimer;

namespace veltrin {

// Owns the updater and the one-click install driver, decides whether the updater starts at
// all, and turns the updater's reports into the state the window observes: whether a check
// can be made now, the update activity behind the footer's pill, and the progress of a
// one-click install. Emits `changed` after every change of that state. Main thread only.
//
// Hooks for the window: `canBeginUpdate` (set to the queue's canCheckForUpdates once the queue
// is attached; false before, so files opened at launch are never lost to an early relaunch),
// `clickPill()` for the update pill, `checkForUpdates()` for the menu command, and
// `quitAndRelaunch` for the quit path. Once started it checks every hour and, through
// `activated()`, when the application becomes active after a pause.
class UpdateController : public QObject, private UpdaterDelegate {
    Q_OBJECT

  public:
    // `setup` is none when the build declares no acceptable feed or no valid public key: the
    // updater is then never started and nothing is logged. `standard` shows the standard
    // windows. `runner` relaunches the application; it must outlive the controller.
    UpdateController(std::optional<UpdaterSetup> setup, std::unique_ptr<UserDriver> standard,
                     QObject* parent = nullptr,
                     ProcessRunner& runner = PosixProcessRunner::shared());
    ~UpdateController() override;

    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    const UpdateActivity& activity() const { return activity_; }
    const std::optional<UpdateProgress>& progress() const { return progress_; }
    bool isStarted() const { return started_; }

    // Whether an update may begin now; false until the window attaches the queue.
    std::function<bool()> canBeginUpdate = [] { return false; };
    // Quits through the application's normal path, then starts the given program; false when
    // the application does not quit (the user declined). The default quits the event loop and
    // leaves the program in `pendingRelaunch`.
    std::function<bool(const std::filesystem::path&)> quitAndRelaunch;
    std::optional<std::filesystem::path> pendingRelaunch;
    // Replaces this process by the program in `pendingRelaunch`, through the runner, once the
    // quit path ran; returns only when there is none or the replacement failed.
    void execPendingRelaunch();

    // The menu's "Check for Updates…".
    void checkForUpdates();
    // The footer's update pill: a one-click install.
    void clickPill();
    // The application became active: a background check after a pause.
    void activated();
    // The answer to a check of that kind now: none allows it.
    std::optional<UpdateError> checkRefusal(CheckKind kind) { return mayPerformCheck(kind); }
    void apply(const UpdateEvent& event);
    void apply(const std::optional<UpdateProgress::Event>& event);

  signals:
    void changed();

  private:
    std::optional<UpdateError> mayPerformCheck(CheckKind kind) override;
    void foundUpdateLeftToApplication(const AppcastItem& item) override;
    void userAttendedUpdate() override;
    void willDownloadUpdate() override;
    void didAbort(const std::string& sentence) override;
    void willFinishSession() override;
    bool relaunch(const std::filesystem::path& program) override;

    ProcessRunner& runner_;
    std::unique_ptr<OneClickInstallDriver> driver_;
    std::unique_ptr<Updater> updater_;
    std::function<double()> now_;
    QTimer* schedule_ = nullptr;
    bool canCheckForUpdates_ = false;
    bool started_ = false;
    UpdateActivity activity_;
    std::optional<UpdateProgress> progress_;
};

}  // namespace veltrin
