/*
 * Shows each updater step as a Qt dialog and passes the user's answer back through the callback
 * that came with the step. Questions and notices open without blocking and delete themselves on
 * closing, while the check, download and install steps share one progress dialog. The pointers to
 * the dialogs are QPointers, so they turn null when Qt deletes a dialog. Download figures build up
 * in expected_ and received_, which showDownloadInitiated resets.
 */
#include "Veltrin/updates/StandardUserDriver.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include "Veltrin/base/ButtonTitle.h"
#include "Veltrin/base/QtText.h"

namespace veltrin {

StandardUserDriver::StandardUserDriver(std::string runningVersion, QWidget* parent)
    : runningVersion_(std::move(runningVersion)), parent_(parent) {}

// The dialogs are children of the parent window, which may outlive this driver, so they are
// removed here.
StandardUserDriver::~StandardUserDriver() {
    closeProgress();
    if (found_)
        found_->deleteLater();
}

QMessageBox* StandardUserDriver::question(const QString& title, const QString& body,
                                          const QString& accept, Reply reply) {
    auto* box =
        new QMessageBox(QMessageBox::Information, title, body, QMessageBox::NoButton, parent_);
    box->setObjectName("updateQuestion");
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* install = box->addButton(buttonTitle(accept), QMessageBox::AcceptRole);
    box->addButton("Later", QMessageBox::RejectRole);
    box->setDefaultButton(install);
    // Anything but the install button counts as "later", including Escape and closing the window.
    // The reply runs from the event loop, after question has returned.
    QObject::connect(box, &QMessageBox::finished, box, [box, install, reply = std::move(reply)] {
        reply(box->clickedButton() == install ? UpdateChoice::install : UpdateChoice::later);
    });
    box->open();
    return box;
}

void StandardUserDriver::inform(const QString& title, const QString& body,
                                std::function<void()> acknowledge) {
    // The progress dialog goes first, so no step still seems to be running behind the notice.
    closeProgress();
    auto* box = new QMessageBox(QMessageBox::Information, title, body, QMessageBox::Ok, parent_);
    box->setObjectName("updateNotice");
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Acknowledges however the notice is closed, not only on OK.
    QObject::connect(box, &QMessageBox::finished, box,
                     [acknowledge = std::move(acknowledge)] { acknowledge(); });
    box->open();
}

void StandardUserDriver::showProgress(const QString& label) {
    // An open dialog is reused with its range as it is; only a new one starts as a busy indicator.
    if (!progress_) {
        progress_ = new QProgressDialog(parent_);
        progress_->setObjectName("updateProgress");
        progress_->setCancelButton(nullptr);
        // Shows the dialog at once; by default Qt holds it back for a few seconds.
        progress_->setMinimumDuration(0);
        // Equal limits of 0 make Qt draw a busy bar without a percentage.
        progress_->setRange(0, 0);
    }
    progress_->setLabelText(label);
    progress_->show();
}

void StandardUserDriver::closeProgress() {
    if (progress_)
        progress_->deleteLater();
    // deleteLater leaves the dialog alive until the event loop runs, so the pointer is cleared now
    // and the next showProgress builds a new one.
    progress_ = nullptr;
}

void StandardUserDriver::showReadyToInstallAndRelaunch(Reply reply) {
    closeProgress();
    question("Ready to install", "The update is ready. Veltrin restarts to finish installing it.",
             "Install and Relaunch", std::move(reply));
}

void StandardUserDriver::showUserInitiatedUpdateCheck(std::function<void()>) {
    showProgress("Checking for updates…");
}

void StandardUserDriver::showUpdateFound(const AppcastItem& item, FoundUpdateState, Reply reply) {
    closeProgress();
    found_ = question("A new version of Veltrin is available",
                      text("Veltrin " + item.displayVersion + " is available; you have " +
                           runningVersion_ + ". Install it now?"),
                      "Install Update", std::move(reply));
    found_->setDetailedText(text(item.notes));
}

void StandardUserDriver::showUpdateInFocus() {
    if (found_) {
        found_->raise();
        found_->activateWindow();
    }
}

void StandardUserDriver::showDownloadInitiated(std::function<void()>) {
    expected_ = received_ = 0;
    showProgress("Downloading update…");
}

void StandardUserDriver::showDownloadExpectedLength(std::uint64_t bytes) {
    expected_ = bytes;
    // A length of 0 means unknown and keeps the busy bar. The scale is in thousandths because byte
    // counts can exceed the int that Qt's range takes.
    if (progress_ && bytes > 0)
        progress_->setRange(0, 1000);
}

void StandardUserDriver::showDownloadReceived(std::uint64_t bytes) {
    received_ += bytes;
    // 12,500,000 of 50,000,000 bytes gives 250. The cap at 1000 holds when more arrives than was
    // announced, and the test for 0 prevents a division by zero.
    if (progress_ && expected_ > 0)
        progress_->setValue(int(std::min<std::uint64_t>(1000, received_ * 1000 / expected_)));
}

void StandardUserDriver::showExtractionStarted() {
    // Shows the dialog again if it hid itself, as a QProgressDialog does by default on reaching
    // its maximum.
    showProgress("Installing update…");
}

void StandardUserDriver::showExtractionProgress(double) {}

void StandardUserDriver::showInstallingUpdate(bool, std::function<void()>) {
    showProgress("Installing update…");
    // Back to the busy bar, since this step reports no amount.
    if (progress_)
        progress_->setRange(0, 0);
}

void StandardUserDriver::dismissUpdateInstallation() {
    closeProgress();
    if (found_)
        found_->close();
}

void StandardUserDriver::showUpdateNotFound(std::function<void()> acknowledge) {
    inform("You're up to date", text("Veltrin " + runningVersion_ + " is the newest version."),
           std::move(acknowledge));
}

void StandardUserDriver::showUpdaterError(const std::string& sentence,
                                          std::function<void()> acknowledge) {
    inform("Update error", text(sentence), std::move(acknowledge));
}

}  // namespace veltrin
