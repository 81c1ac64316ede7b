#pragma once

#include <QObject>
#include <QPointer>
#include <string>

#include "Veltrin/updates/UserDriver.h"

class QMessageBox;
class QProgressDialog;
class QWidget;

namespace veltrin {

// The updater's standard windows as Qt dialogs, shown window-modal over `parent` without
// blocking: the found update with its notes as plain text, the check, the download, the
// prepared install, "up to date" and errors. Main thread only.
class StandardUserDriver : public UserDriver {
  public:
    StandardUserDriver(std::string runningVersion, QWidget* parent);
    ~StandardUserDriver() override;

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
    QMessageBox* question(const QString& title, const QString& text, const QString& accept,
                          Reply reply);
    void inform(const QString& title, const QString& text, std::function<void()> acknowledge);
    void showProgress(const QString& label);
    void closeProgress();

    std::string runningVersion_;
    QPointer<QWidget> parent_;
    QPointer<QMessageBox> found_;
    QPointer<QProgressDialog> progress_;
    std::uint64_t expected_ = 0;
    std::uint64_t received_ = 0;
};

}  // namespace veltrin
