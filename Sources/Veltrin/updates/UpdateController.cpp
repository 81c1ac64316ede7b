/*
 * Connects the updater to the window: updater reports and driver progress come in, and one
 * observable state goes out, announced by `changed`. Background checks start at the end of
 * construction, from a timer and on activation; user checks start from the menu or the pill. The
 * updater calls back through the private delegate methods, most of which turn the call into an
 * UpdateEvent for `apply`. A relaunch goes to the window's hook, or else into `pendingRelaunch`
 * for `execPendingRelaunch`.
 */
#include "Veltrin/updates/UpdateController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QtGlobal>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/updates/UpdateSchedule.h"

namespace veltrin {

UpdateController::UpdateController(std::optional<UpdaterSetup> setup,
                                   std::unique_ptr<UserDriver> standard, QObject* parent,
                                   ProcessRunner& runner)
    : QObject(parent),
      runner_(runner),
      driver_(std::make_unique<OneClickInstallDriver>(std::move(standard),
                                                      [this] { return canBeginUpdate(); })) {
    driver_->progress = [this](const std::optional<UpdateProgress::Event>& event) { apply(event); };
    if (!setup)
        return;
    // The clock is copied before `setup` is moved into the updater; `activated` needs it later.
    now_ = setup->now;
    updater_ = std::make_unique<Updater>(std::move(*setup), *driver_,
                                         static_cast<UpdaterDelegate&>(*this));
    // Connected before `start`, which emits this signal: a later connection would miss it and
    // leave `canCheckForUpdates_` false.
    connect(updater_.get(), &Updater::canCheckForUpdatesChanged, this, [this](bool canCheck) {
        canCheckForUpdates_ = canCheck;
        emit changed();
    });
    try {
        updater_->start();
    } catch (const VeltrinError& failure) {
        // `updater_` stays set but unstarted, so its canCheckForUpdates stays false and later
        // checks return at once.
        qWarning("Veltrin: the updater did not start: %s", failure.sentence().c_str());
        return;
    }
    started_ = true;
    schedule_ = new QTimer(this);
    // The interval is in seconds and QTimer takes milliseconds: one hour gives 3600 * 1000 =
    // 3600000.
    schedule_->setInterval(int(UpdateSchedule::interval * 1000));
    connect(schedule_, &QTimer::timeout, this, [this] { updater_->checkInBackground(); });
    schedule_->start();
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        activated();
                });
    }
    updater_->checkInBackground();
}

// Members are destroyed in reverse order of declaration, so `updater_` goes before `driver_`, to
// which it holds a reference.
UpdateController::~UpdateController() = default;

void UpdateController::checkForUpdates() {
    if (!updater_)
        return;
    if (activity_.kind() == UpdateActivity::Kind::waiting) {
        activity_ = UpdateActivity::idle();
        emit changed();
    }
    updater_->checkForUpdates();
}

void UpdateController::clickPill() {
    if (!updater_ || !updater_->canCheckForUpdates())
        return;
    // Set after the guard, because a check that returns at once would leave the flag set with no
    // session to use it.
    driver_->installsWhatItFinds = true;
    updater_->checkForUpdates();
}

void UpdateController::activated() {
    // `started_` comes first: it implies that `updater_` and `now_` were set, which is not so
    // without a setup.
    if (started_ && updater_->canCheckForUpdates() &&
        UpdateSchedule::checksOnActivation(updater_->lastCheck(), now_()))
        updater_->checkInBackground();
}

void UpdateController::apply(const UpdateEvent& event) {
    activity_ = activity_.applying(event);
    emit changed();
}

void UpdateController::apply(const std::optional<UpdateProgress::Event>& event) {
    if (!event) {
        progress_.reset();
    } else {
        // The first event after a reset starts from a default UpdateProgress; later ones build on
        // the stored value.
        auto next = progress_.value_or(UpdateProgress{});
        next.apply(*event);
        progress_ = next;
    }
    emit changed();
}

std::optional<UpdateError> UpdateController::mayPerformCheck(CheckKind kind) {
    const bool busy = !canBeginUpdate();
    if (UpdateSchedule::mayCheck(kind == CheckKind::userInitiated, busy))
        return std::nullopt;
    return refusedCheck;
}

void UpdateController::foundUpdateLeftToApplication(const AppcastItem& item) {
    apply(UpdateEvent::found(item.displayVersion));
}

void UpdateController::userAttendedUpdate() {
    apply(UpdateEvent::of(UpdateEvent::Kind::attended));
}

void UpdateController::willDownloadUpdate() {
    apply(UpdateEvent::of(UpdateEvent::Kind::downloadStarted));
}

void UpdateController::didAbort(const std::string&) {
    apply(UpdateEvent::of(UpdateEvent::Kind::installAborted));
}

void UpdateController::willFinishSession() {
    apply(UpdateEvent::of(UpdateEvent::Kind::sessionFinished));
}

bool UpdateController::relaunch(const std::filesystem::path& program) {
    if (quitAndRelaunch)
        return quitAndRelaunch(program);
    // Stored before quitting, since quit() only asks the event loop to end. Returning true makes
    // the updater keep its session open, so no other check starts meanwhile.
    pendingRelaunch = program;
    QCoreApplication::quit();
    return true;
}

void UpdateController::execPendingRelaunch() {
    if (pendingRelaunch)
        runner_.replaceThisProcess(*pendingRelaunch, {});
}

}  // namespace veltrin
