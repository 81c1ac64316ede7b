#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Veltrin/updates/Appcast.h"
#include "Veltrin/updates/HttpsTransfer.h"
#include "Veltrin/updates/SelfInstall.h"
#include "Veltrin/updates/UpdateSignature.h"
#include "Veltrin/updates/UserDriver.h"

class QSettings;

namespace veltrin {

class PreparedUpdate;

enum class CheckKind { background, userInitiated };

// Why a check was refused, as the updater reports it.
struct UpdateError {
    std::string domain;
    int code = 0;
    std::string sentence;
    bool operator==(const UpdateError&) const = default;
};

// A check the user starts while the queue does not allow an update.
inline const UpdateError refusedCheck{
    "com.quorbit.Veltrin.Updates", 1,
    "Finish processing and save or clear your ready files before checking for updates."};

// What the updater asks and tells the application. Called on the main thread.
class UpdaterDelegate {
  public:
    virtual ~UpdaterDelegate() = default;
    // An error refuses the check: it is what the check ends with.
    virtual std::optional<UpdateError> mayPerformCheck(CheckKind kind) = 0;
    // A background check found a newer release; the application offers it.
    virtual void foundUpdateLeftToApplication(const AppcastItem& item) = 0;
    // The found update is shown to the user, by the standard windows or the one-click driver.
    virtual void userAttendedUpdate() = 0;
    virtual void willDownloadUpdate() = 0;
    virtual void didAbort(const std::string& sentence) = 0;
    virtual void willFinishSession() = 0;
    // The new version is in place: quit through the normal path, then start `program`. False
    // when the application does not quit (the user kept working): the update session ends and
    // the new version waits in place for the next start.
    virtual bool relaunch(const std::filesystem::path& program) = 0;
};

// Where the updater looks and what it may change, fixed when it is made.
struct UpdaterSetup {
    std::string feedURL;
    UpdatePublicKey key;
    long long currentBuild = 0;
    std::optional<SelfInstall> install;  // none: this copy cannot update itself
    HttpsOptions https;
    QSettings* settings = nullptr;  // keeps the last check and an earlier launch
    std::function<double()> now;    // seconds since the epoch
};

// Checks the signed feed, offers or installs a newer release through its user driver and
// tells its delegate what happens. One update session at a time; network, verification and
// extraction run off the main thread, everything else on it. Fail-closed: any failure leaves
// the running version as it is.
class Updater : public QObject {
    Q_OBJECT

  public:
    Updater(UpdaterSetup setup, UserDriver& driver, UpdaterDelegate& delegate,
            QObject* parent = nullptr);
    ~Updater() override;

    // Throws VeltrinError when this copy is not a self-contained install the user can write.
    void start();
    bool canCheckForUpdates() const { return started_ && !inSession_; }
    std::optional<double> lastCheck() const;

    void checkForUpdates();  // started by the user
    void checkInBackground();

  signals:
    void canCheckForUpdatesChanged(bool canCheck);

  private:
    void check(CheckKind kind);
    void setSession(bool active);
    void checked(CheckKind kind, const std::optional<AppcastItem>& item,
                 const std::optional<std::string>& error);
    void showFound(const AppcastItem& item);
    void answerFound(const AppcastItem& item, UpdateChoice choice);
    void prepare(const AppcastItem& item);
    void prepared(std::shared_ptr<PreparedUpdate> update, long long build);
    void relaunchInto(const std::shared_ptr<PreparedUpdate>& update, long long build,
                      UpdateChoice choice);
    void fail(const std::string& sentence);
    void finish();

    UpdaterSetup setup_;
    UserDriver& driver_;
    UpdaterDelegate& delegate_;
    bool started_ = false;
    bool inSession_ = false;
    bool awaitingAnswer_ = false;
};

}  // namespace veltrin
